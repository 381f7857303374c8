#pragma once

#include "platform/FileDialogs.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// File-open dialogs answered by a script: each request is recorded and answered with the
// next queued path, or cancelled when none is queued.
class ScriptedFileDialogs : public FileDialogs {
public:
    void choose(const std::string& path) { m_answers.emplace_back(path); }
    void cancel() { m_answers.emplace_back(std::nullopt); }

    QCoro::Task<std::optional<std::string>> openFile(const FileOpenRequest& request) override;

    std::vector<FileOpenRequest> requests;

private:
    std::deque<std::optional<std::string>> m_answers;
};
