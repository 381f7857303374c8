/*
 * Builds ZIP archives for tests with libzip and patches names in an archive's raw bytes. writeZip
 * queues the members and zip_close does the actual writing, while withStoredNameReplaced works
 * purely on bytes in memory.
 */
#include "ZipFixture.h"

#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

std::string writeZip(const std::string& path, const std::vector<ZipMember>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + path);
    for (const ZipMember& member : members) {
        // The final 0 leaves the bytes uncopied and owned by the caller, so members must stay
        // alive until zip_close has read them.
        zip_source_t* source =
            zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("cannot add " + member.name);
        }
        const mode_t mode = member.link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        // For Unix entries the mode sits in the upper 16 bits of the attributes.
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(mode) << 16);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::string withStoredNameReplaced(std::string archive, const std::string& from,
                                   const std::string& to) {
    // Equal lengths keep the offsets and sizes stored in the archive valid.
    if (from.size() != to.size())
        throw std::invalid_argument("a stored name can only be replaced by one as long");
    for (size_t at = archive.find(from); at != std::string::npos; at = archive.find(from, at))
        archive.replace(at, from.size(), to);
    return archive;
}
