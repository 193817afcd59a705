#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace lexaro {

// The help documents in a window of the program's own: they need no browser and no desktop
// integration. Links between the documents and to anchors inside them are followed; links to
// the web go to the desktop's browser where there is one.
class HelpWindow : public QWidget {
  public:
    static constexpr char kTitle[] = "Lexaro Help";

    explicit HelpWindow(QWidget* parent = nullptr);
    // Shows the document (HTML or plain text); false when it cannot be read.
    bool ShowDocument(const QString& path);
    QTextBrowser& Browser() { return *browser_; }

  private:
    QTextBrowser* browser_;
};

}  // namespace lexaro
