#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>
#include <string>

// What a file-open dialog is asked to show. The filter has the form
// "Description|pattern|Description|pattern", a pattern being one or more wildcards
// separated by ";". An empty title or folder leaves the desktop's default.
struct FileOpenRequest {
    std::string title{};
    std::string filter{};
    std::string initialFolder{};
    std::string defaultSuffix{}; // appended to a typed name without one, e.g. "trn"
};

// The one seam through which the program's file-open dialogs are shown. The desktop
// implementation uses QFileDialog; tests script the answers.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen file's full path, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<std::string>> openFile(const FileOpenRequest& request) = 0;
};

// The desktop's file-open dialog.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<std::string>> openFile(const FileOpenRequest& request) override;
};

// The shared desktop dialogs (they hold no state).
FileDialogs& desktopFileDialogs();

// The filter as Qt name filters ("Description (patterns)"). Letters in a pattern match
// either case, as file names did where these filters come from, and "*.*" matches every
// file, also one without a dot.
QStringList qtNameFilters(const std::string& filter);
