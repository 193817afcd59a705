// The main window's controls at their design places. Places are left, top, width and height in
// device-independent pixels, relative to the parent's client area.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include "output/port_texts.h"
#include "ui/FlagDisplay.h"
#include "ui/FormControls.h"
#include "ui/MainForm.h"
#include "ui/NewEntryFields.h"
#include "ui/PortStatusLabel.h"
#include "ui/ProgramGrid.h"
#include "ui/artwork.h"

namespace lexaro {
namespace {

// The window font's size in pixels, and also the largest size SmallFontPixels may return.
constexpr int kWindowFontPixels = 11;
constexpr int kDesignSmallFontPixels = 9;
constexpr int kTopPanelHeight = 32;
constexpr int kBottomPanelHeight = 28;
constexpr int kScrollBoxTop = 47;
// The window's size limits: the width may range from 766 to 800 and the height may not go below
// 392. The panels and scroll box follow the size through LayoutAnchored.
constexpr int kMinWidth = 766;
constexpr int kMaxWidth = 800;
constexpr int kMinHeight = 392;
const QColor kNavy(0, 0, 128);
const QColor kDarkGreen(0, 64, 0);

// The small font of the status label and the Step button: the design's 9 pixels, or the
// platform's smallest readable size where that is larger.
int SmallFontPixels() {
    const QFont small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    int pixels = small.pixelSize();
    // A font given in points has no pixel size (-1), so the size is worked out from its point size
    // and the screen's vertical dpi. With no screen, 96 dpi is assumed: 7 pt gives qRound(7 * 96 /
    // 72) = 9 pixels.
    if (pixels <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        pixels = qRound(small.pointSizeF() * dpi / 72.0);
    }
    // Keeps the result between 9 and 11 pixels. A smallest readable size of 14 gives 11, and one
    // of 8 gives 9.
    return std::clamp(pixels, kDesignSmallFontPixels, kWindowFontPixels);
}

// Names and places a widget and returns the same pointer with its own type, so a control can be
// created, placed and stored in one expression.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A label sized to its text, its top-left corner at the place.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                   const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    // Sizes the label to its text before moving it, so the given place is only its top-left
    // corner.
    label->adjustSize();
    label->move(left, top);
    return label;
}

// A group box whose caption sits on its frame line, so the controls' places inside it count from
// the frame's top edge as the design has them.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& caption) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    // The top margin leaves room for the caption above the frame line. With the title's origin in
    // that margin, the caption sits on the line rather than pushing the contents down.
    group->setStyleSheet(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px; }");
    return group;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    // Without auto-fill the changed Window colour would not be painted behind the panel.
    panel->setAutoFillBackground(true);
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Mid));
    panel->setPalette(colours);
    return panel;
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text,
                            const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setAutoRaise(false);
    return button;
}

}  // namespace

void TMainForm::BuildForm() {
    setObjectName("MainForm");
    setFont(FormFont(kWindowFontPixels));
    setWindowIcon(ApplicationIcon());
    // The image lists exist before any control is built and are kept for the window's lifetime.
    // The strips made at start-up get raw pointers to ImageList2 and ImageList3.
    ImageList1 = std::make_unique<ImageList>(GridLamps());
    ImageList2 = std::make_unique<ImageList>(StatusLamps());
    ImageList3 = std::make_unique<ImageList>(NewPatternLamps());
    ImageList4 = std::make_unique<ImageList>(ClockGlyphs());
    BuildMenus();
    client_ = new QWidget(this);
    client_->setObjectName("MainFormClient");
    setCentralWidget(client_);
    BuildTopPanel(client_);
    // The program area must be built before the right side, because the right side's Add, Delete
    // and "New" field callbacks connect to DrawGrid1, which is created here.
    BuildProgramArea(client_);
    BuildRightSide(client_);
    BuildBottomPanel(client_);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // A one-second interval. The timer is only created and connected here; nothing in this
    // function starts it.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    // The filter is installed only after every panel exists, because LayoutAnchored uses TopPanel,
    // BottomPanel and ScrollBox1 on each resize of the client area.
    client_->installEventFilter(this);
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumWidth(kMaxWidth);
    // The design size lies within the limits set just above.
    resize(kDesignWidth, kDesignHeight);
    move(kDesignLeft, kDesignTop);
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    QMenu* file = bar->addMenu("&File");
    // Each action's object name matches its handler's name. The bool that Save1Click and
    // SaveAs1Click return is ignored when they run from the menu.
    file->addAction("&New Project", this, &TMainForm::NewProject1Click)
        ->setObjectName("NewProject1");
    file->addAction("&Open Project", this, &TMainForm::OpenProject1Click)
        ->setObjectName("OpenProject1");
    file->addAction("&Save", this, &TMainForm::Save1Click)->setObjectName("Save1");
    file->addAction("Save &As", this, &TMainForm::SaveAs1Click)->setObjectName("SaveAs1");
    file->addAction("&Location\u2026", this, &TMainForm::Location1Click)
        ->setObjectName("Location1");
    file->addAction("E&xit", this, &TMainForm::Exit1Click)->setObjectName("Exit1");
    QMenu* view = bar->addMenu("&View");
    view->addAction("&Timeline", this, &TMainForm::Timeline1Click)->setObjectName("Timeline1");
    QMenu* help = bar->addMenu("&Help");
    help->addAction("&About", this, &TMainForm::About1Click)->setObjectName("About1");
    help->addAction("&Readme", this, &TMainForm::Readme1Click)->setObjectName("Readme1");
    help->addSeparator();
    help->addAction("&Help (English)", this, &TMainForm::Help2Click)->setObjectName("Help2");
    help->addAction("Hilfe (&Deutsch)", this, &TMainForm::HilfeDeutsch1Click)
        ->setObjectName("HilfeDeutsch1");
}

void TMainForm::BuildTopPanel(QWidget* client) {
    TopPanel = MakePanel(client, "TopPanel");
    // Uses the design width for now; LayoutAnchored later stretches the panel to the client width.
    TopPanel->setGeometry(0, 0, kDesignWidth, kTopPanelHeight);
    Label4 = PlaceLabel(TopPanel, "Label4", QString(), 4, 16, FormFont(SmallFontPixels()));
    // Shape1 covers x 125 to 397. The status strip is later placed 2 pixels right and 1 pixel down
    // inside it.
    Shape1 = Place(new TRoundedShape(kNavy, Qt::black, TopPanel), "Shape1", 125, 3, 272, 26);
    // The status strip itself is created at start-up, on Shape1.
    SpeedButton3 =
        Place(MakeToolButton(TopPanel, "SpeedButton3", QString(), "Invert all relays (F9)"),
              "SpeedButton3", 406, 6, 19, 18);
    bAllOFF = Place(MakeToolButton(TopPanel, "bAllOFF", "O", "Switch all relays off (F10)"),
                    "bAllOFF", 432, 6, 19, 18);
    bAllON = Place(MakeToolButton(TopPanel, "bAllON", "I", "Switch all relays on (F11)"), "bAllON",
                   458, 6, 19, 18);
    SpeedButton3->setIcon(ToggleAllPicture());
    SpeedButton3->setIconSize(QSize(12, 12));
    connect(SpeedButton3, &QToolButton::clicked, this, &TMainForm::SpeedButton3Click);
    connect(bAllOFF, &QToolButton::clicked, this, &TMainForm::bAllOFFClick);
    connect(bAllON, &QToolButton::clicked, this, &TMainForm::bAllONClick);
    // Right-aligned: its right edge stays where the design puts it.
    Label8 = PlaceLabel(TopPanel, "Label8", "Port", 601, 8, font());
    Label8->setAlignment(Qt::AlignRight | Qt::AlignTop);
    ComboBox1 = new QComboBox(TopPanel);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    // The box is editable for showing texts, but NoInsert keeps typed text from becoming a new
    // item.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string_view item : kPortSelectorItems) {
        ComboBox1->addItem(QString::fromUtf8(item.data(), static_cast<int>(item.size())));
    }
    // With no item selected, the first item's text is shown only as edit text. The same way is
    // used for texts that match no item (show_port_selection).
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString::fromUtf8(kPortSelectorItems[0].data()));
    // Only the width comes from the design; the height is the combo box's own preferred height.
    ComboBox1->setGeometry(632, 4, 97, ComboBox1->sizeHint().height());
    // activated: the user's choice only, so setting the selector from the output raises nothing.
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { Output_->ComboBox1Change(index); });
}

void TMainForm::BuildProgramArea(QWidget* client) {
    Label12 = PlaceLabel(client, "Label12", "#", 7, 31, font());
    Label11 = PlaceLabel(client, "Label11", "Start time", 31, 31, font());
    Label10 = PlaceLabel(client, "Label10", "Repeat interval", 191, 31, font());
    Label9 = PlaceLabel(client, "Label9", "State change", 295, 31, font());
    // The height of 286 lasts only until the first resize of the client area, which sets it from
    // the window height.
    ScrollBox1 = Place(new QScrollArea(client), "ScrollBox1", 0, kScrollBoxTop, 441, 286);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->verticalScrollBar()->setTracking(true);
    // The grid keeps its own size instead of being stretched to the viewport, so the scroll bar
    // scrolls over the grid's full height.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created without a parent; setWidget makes the scroll area its owner.
    DrawGrid1 = new TProgramGrid();
    ScrollBox1->setWidget(DrawGrid1);
}

void TMainForm::BuildRightSide(QWidget* client) {
    GroupBox1 = Place(MakeGroupBox(client, "GroupBox1", "New"), "GroupBox1", 456, 48, 297, 97);
    PlaceLabel(GroupBox1, "Label1", "Hours", 32, 16, font());
    PlaceLabel(GroupBox1, "Label2", "Minutes", 96, 16, font());
    PlaceLabel(GroupBox1, "Label3", "Seconds", 152, 16, font());
    PlaceLabel(GroupBox1, "Label5", "Milliseconds", 208, 16, font());
    // The fields' callback runs the grid's AddEntry, the same command as the Add button.
    NewFields = new NewEntryFields(GroupBox1, [this] { DrawGrid1->AddEntry(); });
    // The "New" strip is later placed at Shape2's corner plus 2 pixels each way, at (34, 66) in
    // the group.
    Shape2 = Place(new TRoundedShape(Qt::black, palette().color(QPalette::Dark), GroupBox1),
                   "Shape2", 32, 64, 132, 20);
    // The "New" strip is created at start-up, on Shape2.
    bInsert = Place(new QPushButton("Add", GroupBox1), "bInsert", 192, 64, 81, 21);

    GroupBox2 =
        Place(MakeGroupBox(client, "GroupBox2", "Selected"), "GroupBox2", 456, 160, 297, 57);
    bEdit = Place(new QPushButton("Edit", GroupBox2), "bEdit", 40, 24, 105, 21);
    bDelete = Place(new QPushButton("Delete", GroupBox2), "bDelete", 168, 24, 105, 21);
    bInsert->setToolTip("Add an entry with these values (Insert in the list)");
    bEdit->setToolTip("Edit the selected entry (Enter in the list)");
    bDelete->setToolTip("Delete the selected entry (Delete in the list)");
    connect(bInsert, &QPushButton::clicked, DrawGrid1, &TProgramGrid::AddEntry);
    connect(bEdit, &QPushButton::clicked, this, &TMainForm::bEditClick);
    connect(bDelete, &QPushButton::clicked, DrawGrid1, &TProgramGrid::DeleteSelected);

    RadioGroup1 = Place(MakeGroupBox(client, "RadioGroup1", "Keyboard input mode (F1-F8)"),
                        "RadioGroup1", 456, 232, 297, 73);
    RadioGroup1Items = new QButtonGroup(RadioGroup1);
    const char* const items[] = {"Hold", "Toggle", "Off"};
    constexpr int kItemTop = 18;
    constexpr int kItemHeight = 17;
    // Button ids 0, 1 and 2 equal kHold, kToggle and kOff, so an id can be used as a
    // KeyboardModeItem. The rows sit at tops 18, 35 and 52, each 17 pixels high.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(items[i], RadioGroup1);
        item->setObjectName(QString("RadioGroup1_%1").arg(items[i]));
        item->setGeometry(8, kItemTop + i * kItemHeight, 281, kItemHeight);
        RadioGroup1Items->addButton(item, i);
    }
    // The button is checked before the group is connected, and idClicked fires only on clicks, so
    // RadioGroup1Click does not run during building.
    RadioGroup1Items->button(kToggle)->setChecked(true);
    // The slot takes no argument, so the clicked id is dropped; RadioGroup1Click reads the mode
    // itself.
    connect(RadioGroup1Items, &QButtonGroup::idClicked, this, &TMainForm::RadioGroup1Click);
}

void TMainForm::BuildBottomPanel(QWidget* client) {
    BottomPanel = MakePanel(client, "BottomPanel");
    StaticText1 = Place(new TClockText(kDarkGreen, BottomPanel), "StaticText1", 8, 6, 97, 16);
    StaticText2 = Place(new TClockText(kDarkGreen, BottomPanel), "StaticText2", 108, 6, 81, 16);
    StaticText3 = Place(new TClockText(palette().color(QPalette::WindowText), BottomPanel),
                        "StaticText3", 232, 6, 97, 16);
    for (TClockText* clock : {StaticText1, StaticText2, StaticText3}) {
        // Every clock starts at zero until Timer1Timer writes real values.
        clock->ShowText("00:00:00.000");
    }
    bStep = Place(MakeToolButton(BottomPanel, "bStep", "Step", QString()), "bStep", 356, 4, 41, 18);
    bStep->setFont(FormFont(SmallFontPixels()));
    bStart = Place(new QPushButton("Start", BottomPanel), "bStart", 421, 2, 80, 25);
    bStop = Place(new QPushButton("Stop", BottomPanel), "bStop", 501, 2, 80, 25);
    CheckBox1 = Place(new QCheckBox("Loop", BottomPanel), "CheckBox1", 588, 5, 60, 17);
    bStep->setToolTip("Go to the next entry and switch its relays");
    bStart->setToolTip("Start the program (F12)");
    bStop->setToolTip("Stop the program (F12)");
    connect(bStep, &QToolButton::clicked, this, &TMainForm::bStepClick);
    connect(bStart, &QPushButton::clicked, this, &TMainForm::bStartClick);
    connect(bStop, &QPushButton::clicked, this, &TMainForm::bStopClick);
    // Unlike clicked, toggled also fires when the box is checked from code, so setting Loop in
    // code runs CheckBox6Click as well.
    connect(CheckBox1, &QCheckBox::toggled, this, &TMainForm::CheckBox6Click);
}

// Start-up step 5: the pattern strips, and where the relay output's views go.
void TMainForm::CreateRunTimeControls() {
    StatusStrip = new TFlagDisplay(TopPanel);
    StatusStrip->setObjectName("StatusStrip");
    // Both this strip and the "New" strip start from a word: here 0, for the "New" strip
    // PatternAllOff.
    StatusStrip->SetMultiState(false);
    StatusStrip->SetImageList(ImageList2.get());
    StatusStrip->SetState(0);
    // Shape1 at (125, 3) puts the strip at (127, 4).
    StatusStrip->move(Shape1->x() + 2, Shape1->y() + 1);
    // A child widget created after its parent has been shown stays hidden until show() is called.
    StatusStrip->show();
    // A click switches that relay: the strip's new word becomes the relay state.
    connect(StatusStrip, &TFlagDisplay::OnChange, this,
            [this](TFlagDisplay* strip) { Output_->SetRelayState(strip->State()); });
    NewStrip = new TFlagDisplay(GroupBox1);
    NewStrip->setObjectName("NewStrip");
    NewStrip->SetImageList(ImageList3.get());
    NewStrip->SetState(PatternAllOff);
    NewStrip->move(Shape2->x() + 2, Shape2->y() + 2);
    NewStrip->show();
    QtRelayViews::Targets targets;
    // Shown without raising the strip's change event, which is for clicks.
    targets.show_relay_state = [this](RelayWord state) {
        // Blocks OnChange while the output's state is shown, so displaying the relay state does
        // not call SetRelayState back with the same word.
        const QSignalBlocker quiet(StatusStrip);
        StatusStrip->SetState(state);
    };
    PortLabel_ = std::make_unique<PortStatusLabel>(
        Label4, Shape1->x() - Label4->x() - 4,
        [this](const QString& caption, const QString& text) { ShowPortAdvice(caption, text); });
    targets.show_port_label = [this](const QString& text, const QString& remedy) {
        PortLabel_->Show(text, remedy);
    };
    targets.show_port_selection = [this](int item, const QString& text) {
        ComboBox1->setCurrentIndex(item);
        // In an editable combo box, index -1 leaves nothing selected, so a text that matches no
        // item is put in as edit text after the index is set.
        if (item < 0) ComboBox1->setEditText(text);
    };
    targets.repaint_grid = [this] { DrawGrid1->update(); };
    // views_ must already exist when this runs. Until SetTargets, the relay output's views have
    // nowhere to show.
    views_->SetTargets(std::move(targets));
}

// Anchors: both panels span the width, the bottom panel keeps to the bottom edge, and the
// scroll box grows with the height down to the bottom panel.
void TMainForm::LayoutAnchored() {
    const int width = client_->width();
    const int height = client_->height();
    TopPanel->setGeometry(0, 0, width, kTopPanelHeight);
    // For a client height of 380, the bottom panel starts at y 352 and the scroll box becomes 380
    // - 28 - 47 = 305 pixels high. Below a height of 75 the scroll box height stays at 0 instead
    // of going negative.
    BottomPanel->setGeometry(0, height - kBottomPanelHeight, width, kBottomPanelHeight);
    // The scroll box keeps its left edge and width; only its height follows the window.
    ScrollBox1->setGeometry(ScrollBox1->x(), kScrollBoxTop, ScrollBox1->width(),
                            std::max(height - kBottomPanelHeight - kScrollBoxTop, 0));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the client area lead to a new layout. The event is still passed to the base
    // filter, so it is delivered as usual.
    if (watched == client_ && event->type() == QEvent::Resize) LayoutAnchored();
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace lexaro
