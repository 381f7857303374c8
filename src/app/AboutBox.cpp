/*
 * Lays out the dialog once, in the constructor, and turns mouse events on two plain labels into
 * links. A QLabel has no clicked signal, so the dialog installs itself as event filter on both and
 * tells them apart by pointer. The version text is not set while building but each time the box is
 * shown. Every widget gets a Qt parent within the dialog, which deletes it.
 */
#include "AboutBox.h"

#include "platform/HelpSystem.h"
#include "platform/Version.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

AboutBox::AboutBox(QWidget* parent, MessageBoxes& boxes) : QDialog(parent), m_boxes(boxes) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A fixed box: a title and a close button, nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The designed box is 298 x 153 with captions at fixed places; desktop fonts differ
    // in width, so the same arrangement is laid out and the box grows when it must.
    QFrame* panel = buildPanel();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setFixedSize(75, 25);
    // Enter presses this button, so the box closes from the keyboard too.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(3);
    layout->addWidget(panel);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // The layout holds the dialog at its size hint: wider captions make the box larger, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(298, 153);
}

// The sunken panel: the program's picture beside the captions.
QFrame* AboutBox::buildPanel() {
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    programIcon = new QLabel(panel);
    programIcon->setObjectName(QStringLiteral("ProgramIcon"));
    programIcon->setFixedSize(90, 99);
    programIcon->setPixmap(QPixmap(QStringLiteral(":/icons/about.gif")));
    // The picture is stretched to the label's 90 x 99 whatever its own size, without keeping its
    // proportions.
    programIcon->setScaledContents(true);
    programIcon->setCursor(Qt::PointingHandCursor);
    programIcon->installEventFilter(this);

    QGridLayout* captions = buildCaptions(panel);

    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 8, 8, 6);
    panelLayout->setSpacing(6);
    panelLayout->addWidget(programIcon, 0, Qt::AlignTop);
    panelLayout->addLayout(captions, 1);
    return panel;
}

// The captions in rows, the support address beside its caption.
QGridLayout* AboutBox::buildCaptions(QFrame* panel) {
    // Made without a parent: the caller must add it to the panel's layout, which then owns it. The
    // labels belong to the panel from the start.
    auto* captions = new QGridLayout;
    captions->setVerticalSpacing(2);
    auto caption = [&](const QString& text, int row) {
        auto* label = new QLabel(text, panel);
        label->setTextFormat(Qt::PlainText);
        // Row 3 takes one column and leaves column 1 free for the address; the other rows span
        // both.
        captions->addWidget(label, row, 0, 1, row == 3 ? 1 : 2);
        return label;
    };
    caption(QStringLiteral("Product Name"), 0);
    versionLabel = caption(QStringLiteral("Version"), 1);
    versionLabel->setObjectName(QStringLiteral("laVers"));
    caption(QStringLiteral("Copyright (C) ZARNO"), 2);
    caption(QStringLiteral("Support"), 3);
    caption(QStringLiteral("Comments"), 4);

    supportLabel = new QLabel(QString::fromLatin1(supportAddress), panel);
    supportLabel->setObjectName(QStringLiteral("Label5"));
    supportLabel->setTextFormat(Qt::PlainText);
    QFont linkFont(QStringLiteral("Arial"));
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    supportLabel->setFont(linkFont);
    supportLabel->setStyleSheet(QStringLiteral("color: #0000FF"));
    supportLabel->setCursor(Qt::PointingHandCursor);
    supportLabel->installEventFilter(this);
    captions->addWidget(supportLabel, 3, 1);
    // Spare width goes to the address column, so the address stays close to its caption.
    captions->setColumnStretch(1, 1);
    return captions;
}

void AboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    onActivated();
}

void AboutBox::onActivated() {
    versionLabel->setText(QStringLiteral("v") + QLatin1String(programVersion));
}

void AboutBox::onIconPressed() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(webPage)));
}

// The label shows the same constant, so the address seen and the one mailed cannot differ.
void AboutBox::onSupportClicked() {
    openLink(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(supportAddress)), m_boxes);
}

// The picture acts on the press, the address on the release, and neither looks at which mouse
// button it was.
bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == programIcon && event->type() == QEvent::MouseButtonPress)
        onIconPressed();
    else if (watched == supportLabel && event->type() == QEvent::MouseButtonRelease)
        onSupportClicked();
    // The event is handed on even after a link was opened, so the label still gets its normal
    // handling.
    return QDialog::eventFilter(watched, event);
}
