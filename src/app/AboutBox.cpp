#include "AboutBox.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(298, 153);

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 281, 113);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 90, 99);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/about.gif")));
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setCursor(Qt::PointingHandCursor);
    ProgramIcon->installEventFilter(this);

    auto caption = [panel](const QString& text, int y) {
        auto* label = new QLabel(text, panel);
        label->setTextFormat(Qt::PlainText);
        label->move(104, y);
        return label;
    };
    caption(QStringLiteral("Corvane"), 16);
    laVers = caption(QStringLiteral("Version"), 34);
    laVers->setObjectName(QStringLiteral("laVers"));
    caption(QStringLiteral("Copyright (C) ZARNO"), 52);
    caption(QStringLiteral("Support"), 70);
    caption(QStringLiteral("Turns and results by mail"), 88);

    Label5 = new QLabel(QString::fromLatin1(supportAddress), panel);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setTextFormat(Qt::PlainText);
    QFont linkFont(QStringLiteral("Arial"));
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    Label5->setStyleSheet(QStringLiteral("color: #0000FF"));
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->move(150, 70);
    Label5->installEventFilter(this);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(111, 124, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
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
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("mailto:") + QString::fromLatin1(supportAddress)));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ProgramIcon && event->type() == QEvent::MouseButtonPress)
        ProgramIconMouseDown();
    else if (watched == Label5 && event->type() == QEvent::MouseButtonRelease)
        Label5Click();
    return QDialog::eventFilter(watched, event);
}
