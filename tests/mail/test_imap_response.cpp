// The IMAP reply parser: the grammar's forms, what breaks it, and its bounds.
#include "mail/ImapResponse.h"

#include <gtest/gtest.h>

namespace {

ImapResponse one(const std::string& bytes) {
    const std::vector<ImapResponse> responses = parseImapResponses(bytes);
    EXPECT_EQ(responses.size(), 1u) << bytes;
    return responses.empty() ? ImapResponse() : responses.front();
}

} // namespace

TEST(ImapResponse, StatusResponsesKeepCodeAndText) {
    const ImapResponse greeting =
        one("* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] Dovecot ready.\r\n");
    EXPECT_EQ(greeting.kind, ImapResponse::Kind::Untagged);
    EXPECT_EQ(greeting.status, "OK");
    EXPECT_EQ(greeting.codeName(), "CAPABILITY");
    EXPECT_EQ(greeting.codeArgument(), "IMAP4rev1 IDLE AUTH=PLAIN");
    EXPECT_EQ(greeting.text, "Dovecot ready.");
    EXPECT_EQ(greeting.fault, "");

    // The text is free: quotes, brackets and braces in it are no syntax.
    const ImapResponse refused = one("a2 no [AUTHENTICATIONFAILED] Wrong \"pass\" (x {3}\r\n");
    EXPECT_EQ(refused.kind, ImapResponse::Kind::Tagged);
    EXPECT_EQ(refused.tag, "a2");
    EXPECT_EQ(refused.status, "NO");
    EXPECT_EQ(refused.code, "AUTHENTICATIONFAILED");
    EXPECT_EQ(refused.text, "Wrong \"pass\" (x {3}");
    EXPECT_EQ(refused.line, "a2 no [AUTHENTICATIONFAILED] Wrong \"pass\" (x {3}");

    const ImapResponse go = one("+ idling\r\n");
    EXPECT_EQ(go.kind, ImapResponse::Kind::Continuation);
    EXPECT_EQ(go.text, "idling");
    EXPECT_EQ(one("+\r\n").kind, ImapResponse::Kind::Continuation);
    EXPECT_EQ(one("* 3 EXISTS\r\n").number, 3);
    EXPECT_EQ(one("* 3 EXISTS\r\n").name, "EXISTS");
}

TEST(ImapResponse, FetchDataWithListsLiteralsAndSections) {
    const std::string header = "From: host@example.org\r\nSubject: {9}\r\n\r\n";
    const ImapResponse fetch =
        one("* 12 FETCH (UID 4001 RFC822.SIZE 2048 FLAGS (\\Seen $Junk) "
            "BODY[HEADER] {" +
            std::to_string(header.size()) + "+}\r\n" + header +
            " BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 10 1)"
            "(\"application\" \"octet-stream\" (\"name\" \"player3.rst\") NIL NIL \"base64\" 100"
            " NIL (\"attachment\" (\"filename\" \"player3.rst\")) NIL) \"mixed\") "
            "BODY[HEADER.FIELDS (TO CC)]<0> \"a \\\"q\\\" \\\\\")\r\n");
    ASSERT_EQ(fetch.fault, "");
    EXPECT_EQ(fetch.number, 12);
    EXPECT_EQ(fetch.name, "FETCH");
    ASSERT_EQ(fetch.values.size(), 1u);
    const ImapValue& items = fetch.values[0];
    EXPECT_EQ(items.item("UID")->number(), 4001u);
    EXPECT_EQ(items.item("rfc822.size")->number(), 2048u);
    EXPECT_TRUE(items.item("FLAGS")->items[0].isAtom("\\seen"));
    EXPECT_EQ(items.item("BODY[HEADER]")->str(), header);
    const ImapValue* structure = items.item("BODYSTRUCTURE");
    ASSERT_NE(structure, nullptr);
    ASSERT_EQ(structure->items.size(), 3u);
    EXPECT_EQ(structure->items[1].items[2].items[1].str(), "player3.rst");
    EXPECT_EQ(structure->items[1].items[4].kind, ImapValue::Kind::Nil);
    EXPECT_EQ(items.item("BODY[HEADER.FIELDS (TO CC)]<0>")->str(), "a \"q\" \\");
    EXPECT_EQ(items.item("ENVELOPE"), nullptr);
}

TEST(ImapResponse, ResponsesFollowEachOtherInStep) {
    const std::vector<ImapResponse> responses =
        parseImapResponses("* CAPABILITY IMAP4rev1 LITERAL+\r\n"
                           "* 1 FETCH (BODY[] {5}\r\nab\r\nc)\r\n"
                           "* ID NIL\r\n"
                           "* SEARCH \r\n"
                           "A1 OK done\r\n");
    ASSERT_EQ(responses.size(), 5u);
    EXPECT_EQ(responses[0].values.size(), 2u);
    EXPECT_EQ(responses[1].values[0].item("BODY[]")->str(), "ab\r\nc");
    EXPECT_EQ(responses[2].values[0].kind, ImapValue::Kind::Nil);
    EXPECT_TRUE(responses[3].values.empty()); // a trailing blank is passed over
    EXPECT_EQ(responses[4].tag, "A1");
    for (const ImapResponse& r : responses)
        EXPECT_EQ(r.fault, "") << r.line;
}

// A response that breaks the grammar is told as a fault, with what could be read; a literal
// it announces is still taken, so the next response is read in step.
TEST(ImapResponse, BrokenResponsesAreFaultsInStep) {
    const char* broken[] = {
        "* 1 FETCH (UID 5",                      // an open list
        "* 1 FETCH (UID 5))",                    // a list closed twice
        "* 1 FETCH (UID  5)",                    // two blanks
        "* 1 FETCH (FLAGS (\\))",                // a lone backslash
        "* 1 FETCH (X \"a\\nb\")",               // an escape of another character
        "* 1 FETCH (X \"open)",                  // an unterminated quote
        "* 1 FETCH (X 12ab)",                    // an atom starting with a digit
        "* 1 FETCH (X 99999999999999999999999)", // a number past 64 bits
        "* 1 FETCH (X {3} y)",                   // a literal's size not at the line's end
        "A1 MAYBE so",                           // no status of a tagged response
        "(x) OK",                                // no tag
        "* 99999999999 EXISTS",                  // a message number past 32 bits
        "* OK [] empty code",
    };
    for (const char* line : broken) {
        const ImapResponse r = one(std::string(line) + "\r\n");
        EXPECT_NE(r.fault, "") << line;
        EXPECT_TRUE(r.values.empty()) << line;
    }
    EXPECT_EQ(one("* 7 FETCH (X 12ab)\r\n").number, 7);

    const std::vector<ImapResponse> responses =
        parseImapResponses("* 1 FETCH (X ( {4}\r\n) A1 x)\r\nA1 OK done\r\n");
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_NE(responses[0].fault, "");
    EXPECT_EQ(responses[1].tag, "A1");
    EXPECT_EQ(responses[1].fault, "");
}

TEST(ImapResponse, BoundsOnDepthLiteralsAndSize) {
    const std::string deep = std::string(ImapResponseParser::maxDepth + 1, '(') + "x" +
                             std::string(ImapResponseParser::maxDepth + 1, ')');
    EXPECT_NE(one("* 1 FETCH " + deep + "\r\n").fault, "");
    const std::string fits = std::string(ImapResponseParser::maxDepth, '(') + "x" +
                             std::string(ImapResponseParser::maxDepth, ')');
    EXPECT_EQ(one("* 1 FETCH " + fits + "\r\n").fault, "");

    std::string many = "* 1 FETCH (";
    for (size_t i = 0; i <= ImapResponseParser::maxLiterals; ++i)
        many += "{1}\r\nx ";
    many += "y)\r\n";
    EXPECT_NE(one(many).fault, "");

    // A literal past the reader's bound is dropped: the value says so, its text is empty.
    const std::vector<ImapResponse> dropped =
        parseImapResponses("* 1 FETCH (BODY[] {10}\r\n0123456789)\r\n", 4);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(dropped[0].values[0].item("BODY[]")->elsewhere);
    EXPECT_EQ(dropped[0].values[0].item("BODY[]")->str(), "");

    // An incomplete response is no response.
    EXPECT_TRUE(parseImapResponses("* 1 FETCH (BODY[] {10}\r\n0123").empty());
}

TEST(ImapResponse, QuotedArgumentsAndFolderNames) {
    EXPECT_EQ(imapQuoted("pa\"ss\\word"), "\"pa\\\"ss\\\\word\"");
    EXPECT_EQ(imapQuoted("line\r\nbreak"), std::nullopt);
    EXPECT_EQ(imapQuoted("gr\xc3\xbc\xc3\x9f"), std::nullopt);

    EXPECT_EQ(toModifiedUtf7("INBOX"), "INBOX");
    EXPECT_EQ(toModifiedUtf7("Tom & Jerry"), "Tom &- Jerry");
    // RFC 3501's example, and a character outside the BMP.
    EXPECT_EQ(
        toModifiedUtf7("~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"),
        "~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    EXPECT_EQ(toModifiedUtf7("Spiele/R\xc3\xa4tsel"), "Spiele/R&AOQ-tsel");
    EXPECT_EQ(toModifiedUtf7("\xf0\x9f\x8e\xb2"), "&2Dzfsg-");
}
