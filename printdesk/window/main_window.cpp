#include "window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <type_traits>

#include "reader/reader_file.h"
#include "reader/reader_setting.h"
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/record_store.h"
#include "store/store_location.h"
#include "store/template_gallery.h"
#include "window/message_box.h"
#include "window/messages.h"

namespace printdesk {
namespace {

enum class Kind { kFrame, kLabel, kButton, kTextBox, kStretchedImage, kImage };

struct Control {
  const char* name;
  Kind kind;
  const char* caption;
  int x, y, width, height;  // pixels at 96 dots per inch, inside `frame` if given
  const char* frame;
};

// Frames come before the labels they hold.
constexpr Control kControls[] = {
    {"Frame2", Kind::kFrame, "operation message:", 16, 16, 489, 65, nullptr},
    {"Label1", Kind::kLabel, " F1:enroll F2:match F3:del F4:database ESC:quit", 16, 24, 457, 25,
     "Frame2"},
    {"Command1", Kind::kButton, "enroll", 16, 96, 81, 33, nullptr},
    {"Command2", Kind::kButton, "match", 112, 96, 81, 33, nullptr},
    {"Command3", Kind::kButton, "del", 208, 96, 81, 33, nullptr},
    {"Command4", Kind::kButton, "database", 304, 96, 105, 33, nullptr},
    {"Command5", Kind::kButton, "quit", 424, 96, 81, 33, nullptr},
    {"Frame1", Kind::kFrame, "message:", 16, 144, 489, 65, nullptr},
    // Two lines of the message line need the frame's room below its caption.
    {"LabelMess", Kind::kLabel, "", 16, 20, 457, 25, "Frame1"},
    {"Label2", Kind::kLabel, "current image", 8, 224, 185, 25, nullptr},
    {"Image1", Kind::kStretchedImage, "", 8, 256, 249, 249, nullptr},
    {"Label11", Kind::kLabel, "the enrolled image", 256, 224, 233, 33, nullptr},
    {"Image2", Kind::kStretchedImage, "", 256, 256, 249, 249, nullptr},
    // At 12 point bold these two captions need two lines wider than the
    // design's boxes (121 by 17); they move into the free space beside them.
    {"Label8", Kind::kLabel, "abstract thin lines of the center:", 528, 280, 241, 17, nullptr},
    {"Image3", Kind::kImage, "", 528, 320, 193, 177, nullptr},
    {"Label15", Kind::kLabel, "match specified user:", 512, 8, 150, 17, nullptr},
    {"selText", Kind::kTextBox, "", 664, 8, 105, 25, nullptr},
    {"Label6", Kind::kLabel, "ID:", 536, 56, 65, 17, nullptr},
    {"Text1", Kind::kTextBox, "", 624, 56, 145, 25, nullptr},
    {"Label5", Kind::kLabel, "name:", 536, 96, 65, 17, nullptr},
    {"Text2", Kind::kTextBox, "", 624, 96, 145, 25, nullptr},
    {"Label10", Kind::kLabel, "tel:", 536, 136, 65, 17, nullptr},
    {"Text3", Kind::kTextBox, "", 624, 136, 145, 25, nullptr},
    {"Label9", Kind::kLabel, "post code:", 536, 176, 65, 17, nullptr},
    {"Text4", Kind::kTextBox, "", 624, 176, 145, 25, nullptr},
    {"Label3", Kind::kLabel, "addr:", 536, 216, 65, 17, nullptr},
    {"Text5", Kind::kTextBox, "", 624, 216, 145, 25, nullptr},
    // Not in the design: with match=templates, what the templates say of an
    // enrollment (its grade with the finger quality, a stored record the
    // finger already matches), in the free room under the details.
    {"EnrollNote", Kind::kLabel, "", 528, 246, 241, 32, nullptr},
    // Where the reader's file is read and the records are kept (not in the
    // design): an installed program works in a folder the operator would not
    // guess, and several desks may share a server.
    {"ReaderFile", Kind::kLabel, "", 8, 512, 769, 20, nullptr},
    {"StoreLocation", Kind::kLabel, "", 8, 532, 769, 20, nullptr},
};

// The controls reach to x = 769 and y = 505, the status lines below them.
constexpr int kClientWidth = 785;
constexpr int kClientHeight = 560;

// The sizes the message line steps down through for a text too long for the
// window's font (texts the desk adds, such as a reader bridge's fault).
constexpr int kMessagePointSizes[] = {11, 10, 9, 8};

const QColor kTextBoxColour(0, 0, 128);
const QColor kMessageColour(255, 0, 0);

QWidget* CreateControl(const Control& control, QWidget* parent) {
  const QString caption = QString::fromUtf8(control.caption);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case Kind::kFrame:
      widget = new QGroupBox(caption, parent);
      break;
    case Kind::kLabel: {
      // Labels wrap at word boundaries and show their text from the top.
      auto* label = new QLabel(caption, parent);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
      break;
    }
    case Kind::kButton:
      widget = new QPushButton(caption, parent);
      break;
    case Kind::kTextBox: {
      auto* box = new QLineEdit(caption, parent);
      QPalette palette = box->palette();
      for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, kTextBoxColour);
      }
      box->setPalette(palette);
      widget = box;
      break;
    }
    case Kind::kStretchedImage:
    case Kind::kImage: {
      auto* box = new QLabel(parent);
      box->setFrameStyle(QFrame::Box | QFrame::Plain);
      box->setLineWidth(1);
      box->setScaledContents(control.kind == Kind::kStretchedImage);
      box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = box;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(control.name));
  widget->setGeometry(control.x, control.y, control.width, control.height);
  return widget;
}

// The store as the status line names it: the database file's full path, or
// the server without anything secret.
QString StoreStatusLine(const QString& location) {
  if (IsServerStore(location)) {
    return QStringLiteral("store: %1 (PostgreSQL server)").arg(ShownServer(location));
  }
  return QStringLiteral("store: %1").arg(QFileInfo(location).absoluteFilePath());
}

// A label whose caption needs more lines than its box holds grows downward,
// so that the whole caption can be read in the substituted font.
void FitLabelHeight(QLabel* label) {
  const int needed = label->heightForWidth(label->width());
  if (needed > label->height()) label->resize(label->width(), needed);
}

}  // namespace

void ShowPicture(QLabel* box, const QString& file) {
  // Not QPixmap(file): Qt caches that by path, size and modification time in
  // whole seconds, so a file rewritten within a second would show its old frame.
  const QPixmap picture = QPixmap::fromImage(QImage(file));
  if (picture.isNull()) {
    box->clear();
    return;
  }
  box->setPixmap(picture);
}

void ShowPictureData(QLabel* box, const QByteArray& bytes) {
  const QPixmap picture = QPixmap::fromImage(QImage::fromData(bytes));
  if (picture.isNull()) {
    box->clear();
    return;
  }
  box->setPixmap(picture);
}

void ClearPicture(QLabel* box) { box->clear(); }

MainFrm::MainFrm(const QString& programDir, QWidget* parent)
    : MainFrm(programDir, QString(), parent) {}

MainFrm::MainFrm(const QString& programDir, const QString& storeLocation, QWidget* parent)
    : QWidget(parent),
      programDir_(programDir),
      storeLocation_(storeLocation),
      gallery_(std::make_unique<RecordGallery>()),
      templateGallery_(std::make_unique<TemplateGallery>()) {
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QStringLiteral("printdesk"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 12, QFont::Bold));
  resize(kClientWidth, kClientHeight);
  CreateControls();
  qApp->installEventFilter(this);
  Load();
}

MainFrm::~MainFrm() { DeskReaderBridge().Stop(); }

std::int32_t MainFrm::GalleryCount() const { return gallery_->Count(); }

std::int32_t MainFrm::TemplateGalleryCount() const { return templateGallery_->Count(); }

void MainFrm::CreateControls() {
  for (const Control& control : kControls) {
    QWidget* parent = this;
    if (control.frame) parent = findChild<QWidget*>(QString::fromLatin1(control.frame));
    CreateControl(control, parent);
  }
  const auto find = [this](auto*& member, const char* name) {
    member = findChild<std::remove_reference_t<decltype(*member)>*>(QString::fromLatin1(name));
    Q_ASSERT(member);
  };
  find(Frame1, "Frame1");
  find(Frame2, "Frame2");
  find(LabelMess, "LabelMess");
  find(Image1, "Image1");
  find(Image2, "Image2");
  find(Image3, "Image3");
  find(Command1, "Command1");
  find(Command2, "Command2");
  find(Command3, "Command3");
  find(Command4, "Command4");
  find(Command5, "Command5");
  find(selText, "selText");
  find(Text1, "Text1");
  find(Text2, "Text2");
  find(Text3, "Text3");
  find(Text4, "Text4");
  find(Text5, "Text5");
  find(ReaderFile, "ReaderFile");
  find(StoreLocation, "StoreLocation");
  find(EnrollNote, "EnrollNote");
  for (QLabel* line : {ReaderFile, StoreLocation, EnrollNote}) {
    // One line in a smaller, regular font: a path is not a caption.
    line->setWordWrap(false);
    QFont font = line->font();
    font.setPointSize(9);
    font.setBold(false);
    line->setFont(font);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }

  QPalette palette = LabelMess->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, kMessageColour);
  }
  LabelMess->setPalette(palette);
  // In the window's font: the line is made tall enough for each of its own texts.
  for (const char* text : messages::kMessageLineTexts) {
    LabelMess->setText(QString::fromUtf8(text));
    FitLabelHeight(LabelMess);
  }
  for (QLabel* label : findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) FitLabelHeight(label);
  }
  // The record number is shown, never typed.
  Text1->setReadOnly(true);
  // A detail longer than its box can be read whole in its tooltip.
  // Once typed (Return or the focus moving on), it shows its start again.
  for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5}) {
    connect(box, &QLineEdit::textChanged, box, &QLineEdit::setToolTip);
    connect(box, &QLineEdit::editingFinished, box, [box] { box->setCursorPosition(0); });
  }

  QWidget* const tabOrder[] = {Command1, Command2, Command3, Command4, Command5, Text1,
                               Text2,    Text3,    Text4,    Text5,    selText};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }

  connect(Command1, &QPushButton::clicked, this, &MainFrm::EnrollCommand);
  connect(Command2, &QPushButton::clicked, this, &MainFrm::MatchCommand);
  connect(Command3, &QPushButton::clicked, this, &MainFrm::DeleteCommand);
  connect(Command4, &QPushButton::clicked, this, &MainFrm::DatabaseCommand);
  connect(Command5, &QPushButton::clicked, this, &MainFrm::QuitCommand);
}

void MainFrm::Load() {
  mymodule1.databasePath = storeLocation_.isEmpty()
                               ? QDir(programDir_).filePath(QStringLiteral("db1.mdb"))
                               : storeLocation_;
  const QString reader = QDir(programDir_).absoluteFilePath(QString::fromLatin1(kReaderFile));
  ReaderFile->setText(ReaderStatusLine(CurrentReaderSetting(), reader));
  ReaderFile->setToolTip(reader);
  StoreLocation->setText(StoreStatusLine(mymodule1.databasePath));
  StoreLocation->setToolTip(StoreLocation->text());
  EndDetailsEntry();
}

// ---- State procedures -------------------------------------------------------

void MainFrm::EnterBusyState() {
  SetCommandsEnabled(false);
  for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5}) box->clear();
  ClearPicture(Image2);
  ShowEnrollNote(QString());
}

void MainFrm::EnterIdleState() {
  SetCommandsEnabled(true);
  SetMessage(messages::kIdle);
}

void MainFrm::BeginDetailsEntry() {
  mymodule1.detailsPending = true;
  SetMessage(messages::kDetailsEntry);
  for (QLineEdit* box : {Text2, Text3, Text4, Text5}) box->setEnabled(true);
  SetCommandsEnabled(false);
  Text2->setFocus();
}

void MainFrm::EndDetailsEntry() {
  mymodule1.detailsPending = false;
  SetMessage(messages::kIdle);
  for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5}) box->setEnabled(false);
  SetCommandsEnabled(true);
}

// ---- Keyboard ---------------------------------------------------------------

bool MainFrm::eventFilter(QObject* watched, QEvent* event) {
  // A real key press also passes the event filter on its way to the native
  // window; only the copy sent to a widget of this window counts.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
      static_cast<QWidget*>(watched)->window() != this) {
    return QWidget::eventFilter(watched, event);
  }
  return DispatchKey(static_cast<QKeyEvent*>(event)->key());
}

// Tests every row in order, each against the state at the moment of its test,
// so that both Esc rows see every Esc. True when the key is a command key;
// such keys do not reach the focused control.
bool MainFrm::DispatchKey(int key) {
  struct KeyCommand {
    int key;
    bool (MainFrm::*condition)() const;
    void (MainFrm::*action)();
  };
  static constexpr KeyCommand kKeyCommands[] = {
      {Qt::Key_F8, &MainFrm::IsDetailsPending, &MainFrm::StorePendingEnrollment},
      {Qt::Key_F1, &MainFrm::CanEnroll, &MainFrm::EnrollCommand},
      {Qt::Key_F2, &MainFrm::CanMatch, &MainFrm::MatchCommand},
      {Qt::Key_F3, &MainFrm::CanDelete, &MainFrm::DeleteCommand},
      {Qt::Key_F4, &MainFrm::CanBrowse, &MainFrm::DatabaseCommand},
      {Qt::Key_Escape, &MainFrm::CanQuit, &MainFrm::QuitCommand},
      {Qt::Key_Escape, &MainFrm::IsCaptureRunning, &MainFrm::StopCapture},
  };
  bool commandKey = false;
  for (const KeyCommand& row : kKeyCommands) {
    if (row.key != key) continue;
    commandKey = true;
    if ((this->*row.condition)()) (this->*row.action)();
  }
  return commandKey;
}

bool MainFrm::IsDetailsPending() const { return mymodule1.detailsPending; }
bool MainFrm::CanEnroll() const { return Command1->isEnabled(); }
bool MainFrm::CanMatch() const { return Command2->isEnabled(); }
bool MainFrm::CanDelete() const { return Command3->isEnabled(); }
bool MainFrm::CanBrowse() const { return Command4->isEnabled(); }
bool MainFrm::CanQuit() const { return Command5->isEnabled(); }
bool MainFrm::IsCaptureRunning() const { return mymodule1.captureRunning; }

void MainFrm::StorePendingEnrollment() {
  EndDetailsEntry();
  SaveRecord();
}

void MainFrm::StopCapture() {
  mymodule1.captureRunning = false;
  if (passWait_) passWait_->quit();
}

// A capture loop runs inside a handler of this window; once the window is
// gone nobody could press Esc, and the loop would keep the program alive.
void MainFrm::closeEvent(QCloseEvent* event) {
  mymodule1.captureRunning = false;
  if (passWait_) passWait_->quit();
  DeskReaderBridge().Stop();
  QWidget::closeEvent(event);
}

// ---- Commands ---------------------------------------------------------------

void MainFrm::SaveRecord() {
  const RecordStore store(mymodule1.databasePath);
  const PersonDetails details{Text2->text(), Text3->text(), Text4->text(), Text5->text()};
  std::int32_t id = 0;
  const StoreResult result = store.SaveRecord(
      mymodule1.enrolledCodeBuffer, mymodule1.enrolledTemplate.record, details, &id);
  if (!result.ok()) {
    // The enrolled code and the typed details exist nowhere else: the
    // operator may keep them for another F8 once the fault is put right, and
    // a box closed without an answer (Esc) keeps them too. After a commit
    // that went unanswered the record may be stored already; F8 again then
    // finds it instead of storing it twice.
    const QString heading = result.outcomeUnknown
                                ? QStringLiteral("It is not known whether the record was stored.")
                                : QStringLiteral("The record was not stored.");
    if (AskYesNo(QStringLiteral("%1\n%2\n\n"
                                "Yes: keep the details and press F8 again once this is put right.\n"
                                "No: give up this enrollment.")
                     .arg(heading, result.error),
                 Unanswered::kYes)) {
      BeginDetailsEntry();
      return;
    }
    // Given up: nothing on the screen may look stored.
    for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5}) box->clear();
    for (QLabel* image : {Image1, Image2, Image3}) ClearPicture(image);
    ShowEnrollNote(QString());
    SetMessage(messages::kIdle);
    return;
  }
  gallery_->NoteAdded(id, mymodule1.enrolledCodeBuffer);
  templateGallery_->NoteAdded(id, mymodule1.enrolledCodeBuffer, mymodule1.enrolledTemplate.record);
  Text1->setText(QString::number(id));
  ShowDetailsFromStart();
}

// A box shows the start of a long detail ("韩梅梅 Han…", not "…Meimei").
void MainFrm::ShowDetailsFromStart() {
  for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5}) box->setCursorPosition(0);
}

void MainFrm::QuitCommand() { close(); }

// ---- Helpers ----------------------------------------------------------------

void MainFrm::SetMessage(const char* text) { ShowOnMessageLine(QString::fromUtf8(text)); }

void MainFrm::ShowOnMessageLine(const QString& text) {
  LabelMess->setText(text);
  LabelMess->setFont(font());
  const auto fits = [this] {
    return LabelMess->heightForWidth(LabelMess->width()) <= LabelMess->height();
  };
  for (const int points : kMessagePointSizes) {
    if (fits()) return;
    QFont smaller = font();
    smaller.setPointSize(points);
    smaller.setBold(false);
    LabelMess->setFont(smaller);
  }
  if (!fits()) ShowMessage(text);
}

// Each line of the note in one line of the box, a long name cut short
// there ("…") and whole in the tooltip.
void MainFrm::ShowEnrollNote(const QString& text) {
  const QFontMetrics metrics(EnrollNote->font());
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) {
    line = metrics.elidedText(line, Qt::ElideRight, EnrollNote->width());
  }
  EnrollNote->setText(lines.join(u'\n'));
  EnrollNote->setToolTip(text);
}

void MainFrm::SetCommandsEnabled(bool enabled) {
  for (QPushButton* button : {Command1, Command2, Command3, Command4, Command5}) {
    button->setEnabled(enabled);
  }
}

}  // namespace printdesk
