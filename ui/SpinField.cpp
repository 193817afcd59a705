/*
 * Builds the integer field from a line edit with two arrow buttons beside it. The edit's text is
 * the only value state. Value parses it on each call, SetValue and Step write it back through
 * Clamp, and textChanged turns every write into Changed. A filter on the edit turns focus loss
 * into Leave and turns the Up, Down and Enter keys into steps and EnterPressed.
 */
#include "ui/SpinField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

namespace lexaro {
namespace {

// Typing accepts digits, the signs and the decimal point; what they form is not checked, since a
// text that is not a number simply reads as the minimum.
class SpinCharacters : public QValidator {
  public:
    using QValidator::QValidator;
    // Only the characters are checked, so an empty text or a lone sign is Acceptable too and reads
    // as the minimum.
    State validate(QString& input, int&) const override {
        for (const QChar c : input) {
            if (!c.isDigit() && c != u'+' && c != u'-' && c != u'.') return Invalid;
        }
        return Acceptable;
    }
};

QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Held down, the button repeats clicked, so each repeat is one more Step.
    button->setAutoRepeat(true);
    // The buttons never take the focus, so clicking them does not count as leaving the field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(13);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

}  // namespace

SpinField::SpinField(int minimum, int maximum, int increment, int max_length, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(maximum),
      increment_(increment),
      edit_(new QLineEdit(this)),
      up_(MakeArrow(Qt::UpArrow, this)),
      down_(MakeArrow(Qt::DownArrow, this)) {
    QFont bold = edit_->font();
    bold.setBold(true);
    edit_->setFont(bold);
    edit_->setMaxLength(max_length);
    edit_->setValidator(new SpinCharacters(edit_));
    // The first text is zero moved into the range: with a range of 5 to 10 it shows 5.
    edit_->setText(QString::number(std::clamp(0, minimum_, maximum_)));
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(up_);
    buttons->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_);
    row->addLayout(buttons);

    connect(edit_, &QLineEdit::textChanged, this, &SpinField::Changed);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

int SpinField::Value() const {
    bool ok = false;
    const int value = edit_->text().toInt(&ok);
    // A text toInt cannot read, such as an empty one, a lone sign or 1.5, gives the minimum.
    return ok ? value : minimum_;
}

int SpinField::Clamp(long long value) const {
    // Equal bounds count as no range, and the value passes through unclamped.
    if (maximum_ == minimum_) return static_cast<int>(value);
    return static_cast<int>(std::clamp<long long>(value, minimum_, maximum_));
}

void SpinField::SetValue(int value) {
    SetText(QString::number(Clamp(value)));
}

QString SpinField::Text() const {
    return edit_->text();
}

void SpinField::SetText(const QString& text) {
    edit_->setText(text);
}

void SpinField::Step(int steps) {
    // Summed in long long, so value plus steps times increment does not overflow int before the
    // clamp: 98 + 1 x 5 with a maximum of 100 gives 100.
    SetValue(Clamp(static_cast<long long>(Value()) + static_cast<long long>(steps) * increment_));
}

void SpinField::Leave() {
    emit Exited();
    const int value = Value();
    // Only a number that Clamp would change is rewritten, which raises Changed; a text that is not
    // a number reads as the minimum and stays as typed.
    if (Clamp(value) != value) SetValue(value);
}

bool SpinField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusOut) {
            // FocusOut is not consumed, so the edit still gets it after Leave.
            Leave();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
                case Qt::Key_Up:
                    Step(1);
                    return true;
                case Qt::Key_Down:
                    Step(-1);
                    return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    emit EnterPressed();
                    return true;
                default:
                    break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lexaro
