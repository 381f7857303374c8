/*
 * Looks a picture number up in a fixed table and gives the SVG from the resources, or the current
 * style's standard icon when that resource does not exist.
 */
#include "ToolBarIcons.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

namespace {
struct Picture {
    int index;
    const char* name;
    QStyle::StandardPixmap fallback;
};
// Rows are matched by their index, not by position, so gaps in the numbers do no harm.
const Picture pictures[] = {
    {1, "scan", QStyle::SP_FileDialogContentsView},
    {5, "about", QStyle::SP_MessageBoxInformation},
    {6, "delete", QStyle::SP_TrashIcon},
    {9, "help", QStyle::SP_DialogHelpButton},
    {17, "exit", QStyle::SP_DialogCloseButton},
    {20, "edit", QStyle::SP_FileDialogDetailedView},
    {21, "add", QStyle::SP_FileIcon},
    {23, "check", QStyle::SP_ArrowDown},
    {27, "send", QStyle::SP_ArrowUp},
    {31, "vga", QStyle::SP_MediaPlay},
    {32, "ships", QStyle::SP_ComputerIcon},
};
} // namespace

QIcon toolBarIcon(int picture) {
    for (const Picture& p : pictures) {
        if (p.index != picture)
            continue;
        // Picture 6 gives ":/icons/toolbar/delete.svg".
        const QString resource =
            QStringLiteral(":/icons/toolbar/%1.svg").arg(QLatin1String(p.name));
        if (QFile::exists(resource))
            return QIcon(resource);
        return QApplication::style()->standardIcon(p.fallback);
    }
    // A number without a row gives a null icon.
    return {};
}
