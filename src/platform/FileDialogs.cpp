#include "FileDialogs.h"

#include "ModalWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>

namespace {
// One wildcard with each ASCII letter widened to a class of both cases: "*.trn" becomes
// "*.[tT][rR][nN]". Qt's wildcards are case-sensitive on Linux.
QString caseFoldedWildcard(const QString& wildcard) {
    if (wildcard == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString out;
    for (QChar c : wildcard) {
        // Only ASCII letters are widened; digits, dots, wildcard signs and accented letters pass
        // through as they are.
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}
} // namespace

QStringList qtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    // Descriptions sit at even positions and their patterns right after, so a last description
    // without a pattern is dropped. "Text|*.txt;*.log" becomes "Text (*.[tT][xX][tT]
    // *.[lL][oO][gG])".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList wildcards;
        for (const QString& w : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            wildcards << caseFoldedWildcard(w.trimmed());
        out << parts[i] + QStringLiteral(" (") + wildcards.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
    }
    return out;
}

QCoro::Task<std::optional<std::string>> QtFileDialogs::openFile(const FileOpenRequest& request) {
    // Owned here unless its window goes first (the program ending while it is open).
    const QPointer<QFileDialog> dialog =
        new QFileDialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                        QString::fromStdString(request.initialFolder));
    const auto drop = qScopeGuard([&] { delete dialog.data(); });
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The widened wildcards are for matching, not for reading: show the descriptions.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(qtNameFilters(request.filter));
    if (!request.defaultSuffix.empty())
        dialog->setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    if (co_await showModal(*dialog) != QDialog::Accepted || !dialog ||
        dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst().toStdString();
}

FileDialogs& desktopFileDialogs() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static QtFileDialogs dialogs;
    return dialogs;
}
