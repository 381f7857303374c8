#include "AboutBox.h"

#include "platform/HelpSystem.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent, MessageBoxes& boxes) : QDialog(parent), m_boxes(boxes) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A fixed box: a title and a close button, nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The designed box is 298 x 153 with captions at fixed places; desktop fonts differ
    // in width, so the same arrangement is laid out and the box grows when it must.
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(90, 99);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/about.gif")));
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setCursor(Qt::PointingHandCursor);
    ProgramIcon->installEventFilter(this);

    auto* captions = new QGridLayout;
    captions->setVerticalSpacing(2);
    auto caption = [&](const QString& text, int row) {
        auto* label = new QLabel(text, panel);
        label->setTextFormat(Qt::PlainText);
        captions->addWidget(label, row, 0, 1, row == 3 ? 1 : 2);
        return label;
    };
    caption(QStringLiteral("Product Name"), 0);
    laVers = caption(QStringLiteral("Version"), 1);
    laVers->setObjectName(QStringLiteral("laVers"));
    caption(QStringLiteral("Copyright (C) ZARNO"), 2);
    caption(QStringLiteral("Support"), 3);
    caption(QStringLiteral("Comments"), 4);

    Label5 = new QLabel(QString::fromLatin1(supportAddress), panel);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setTextFormat(Qt::PlainText);
    QFont linkFont(QStringLiteral("Arial"));
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    Label5->setStyleSheet(QStringLiteral("color: #0000FF"));
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->installEventFilter(this);
    captions->addWidget(Label5, 3, 1);
    captions->setColumnStretch(1, 1);

    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 8, 8, 6);
    panelLayout->setSpacing(6);
    panelLayout->addWidget(ProgramIcon, 0, Qt::AlignTop);
    panelLayout->addLayout(captions, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setFixedSize(75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(3);
    layout->addWidget(panel);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(298, 153);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TAboutBox::FormActivate() {
    laVers->setText(QStringLiteral("v1.31"));
}

void TAboutBox::ProgramIconMouseDown() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(webPage)));
}

void TAboutBox::Label5Click() {
    openLink(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(supportAddress)), m_boxes);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ProgramIcon && event->type() == QEvent::MouseButtonPress)
        ProgramIconMouseDown();
    else if (watched == Label5 && event->type() == QEvent::MouseButtonRelease)
        Label5Click();
    return QDialog::eventFilter(watched, event);
}
