/*
 * Builds a top-level help window: a QTextBrowser under Back and Forward buttons, into which
 * ShowDocument loads HTML or plain-text files. The buttons follow the browser's history signals,
 * and the window title follows the document title of each HTML page that is shown.
 */
#include "ui/HelpWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lexaro {
namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 620;

QToolButton* NavigationButton(const QString& text, const QString& hint, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(hint);
    // Both start disabled; backwardAvailable and forwardAvailable enable them once the history has
    // a page to go to.
    button->setEnabled(false);
    return button;
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle(kTitle);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("HelpBrowser");
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(true);
    auto* back = NavigationButton("&Back", "Back to the page before (Alt+Left)", this);
    auto* forward = NavigationButton("&Forward", "Forward again (Alt+Right)", this);
    connect(back, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    // A page titled "Relays" gives "Lexaro Help - Relays"; a page without a title leaves kTitle
    // alone.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QString(kTitle) : QString(kTitle) + " - " + title);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(kWidth, kHeight);
}

bool HelpWindow::ShowDocument(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    // The suffix is lower-cased first, so "HELP.HTM" takes this branch too. Readability is checked
    // here because setSource returns nothing to report a failure with.
    if (suffix == "html" || suffix == "htm") {
        if (!info.isFile() || !info.isReadable()) return false;
        browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()),
                            QTextDocument::HtmlResource);
        return true;
    }
    // Plain text as it is, in a fixed-width font (its tables are aligned with spaces).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    browser_->clear();
    browser_->setCurrentFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    browser_->setPlainText(QString::fromUtf8(file.readAll()));
    // Plain text has no document title, so the title names the file instead.
    setWindowTitle(QString(kTitle) + " - " + info.fileName());
    return true;
}

}  // namespace lexaro
