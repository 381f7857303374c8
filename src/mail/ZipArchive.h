#pragma once

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class MessageBoxes;

// One file stored in an archive, as the contents list shows it: the stored name, with any
// folder part left in it ("/" as the separator).
struct ZipEntry {
    std::string fileName;
};

// The zip component of the check: reads an archive's central directory into a contents
// list and extracts its plain entries. Extraction goes into a fresh private temporary
// folder that the component owns (never the current folder); only entries without a
// folder part are written, each as a new file, and never more than the size limit in all.
// Failures are shown in the component's own message boxes; the caller learns only whether
// an extraction failed on this machine's side (extract).
class ZipArchive {
public:
    // Entries larger than this are refused, and an extraction stops once it has written
    // this much in all: far above any result archive, far below a zip bomb's expansion.
    static constexpr std::uint64_t defaultSizeLimit = 256ull * 1024 * 1024;
    // An extraction looks at this many entries at most (real result archives hold a
    // handful), so an archive of a hundred thousand names cannot flood a folder.
    static constexpr size_t maxEntries = 1000;

    explicit ZipArchive(MessageBoxes& boxes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Names the archive and reads its central directory into the contents list at once;
    // a missing file leaves the list empty. The previous extraction folder is removed.
    QCoro::Task<> setArchivePath(std::string path);
    const std::string& archivePath() const { return m_zipFilename; }

    // Reads the central directory again. A damaged archive shows a box and keeps the
    // entries read before the damage, often none.
    QCoro::Task<> list();
    const std::vector<ZipEntry>& contents() const { return m_contents; }

    // Extracts every regular entry without a folder part, of the first maxEntries, into a
    // fresh private folder, replacing the one of an earlier extraction. Links, folders and
    // names with a folder part are passed over; a name stored twice keeps its first file.
    // A failure shows a box and stops the extraction; the file it was writing is removed.
    // False when this machine failed it (no folder could be made, a file not written, as on
    // a full disk), so that a later try may take what this one could not; true when all was
    // written or only the archive was at fault (damaged, too large).
    QCoro::Task<bool> extract();

    // Where extract() put the entry with this stored name: a path in the private folder,
    // whether or not the file is there; empty before an extraction and for a stored name
    // with a folder part.
    std::string extractedPath(const std::string& storedName) const;

    // Removes the private folder of the last extraction with whatever is left in it,
    // whatever bytes the names hold.
    void dropExtractedFiles();

    void setSizeLimit(std::uint64_t bytes) { m_sizeLimit = bytes; }

    // True when a stored name is not a plain file name: it has a folder part ("/", "\",
    // ":"), is empty, "." or "..", or holds a control character.
    static bool hasFolderPart(std::string_view storedName);

private:
    QCoro::Task<> showFailure(std::string text);

    MessageBoxes& m_boxes;
    std::string m_zipFilename;
    std::vector<ZipEntry> m_contents;
    std::string m_extractFolder; // the private folder of the last extraction, or ""
    std::uint64_t m_sizeLimit = defaultSizeLimit;
};
