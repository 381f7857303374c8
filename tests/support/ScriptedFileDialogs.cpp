/*
 * Records the request before looking for an answer, so a cancelled dialog is on record too.
 */
#include "ScriptedFileDialogs.h"

QCoro::Task<std::optional<std::string>>
ScriptedFileDialogs::openFile(const FileOpenRequest& request) {
    requests.push_back(request);
    if (m_answers.empty())
        co_return std::nullopt;
    std::optional<std::string> answer = m_answers.front();
    m_answers.pop_front();
    co_return answer;
}
