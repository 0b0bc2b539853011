// The start-up window: the details of one person, three images, five command
// buttons, the key line and the message line. It switches between its three
// states (idle, busy, details entry) in the four state procedures below and
// dispatches the keyboard commands from one table; the commands themselves
// work through the record store and the library binding.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "library/feature_code.h"

class QByteArray;
class QCloseEvent;
class QElapsedTimer;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace printdesk {

class RecordGallery;
class TemplateGallery;

class MainFrm : public QWidget {
  Q_OBJECT

 public:
  // `programDir` holds "db1.mdb", "res" and the working files.
  explicit MainFrm(const QString& programDir, QWidget* parent = nullptr);
  // `storeLocation`: the record store (store/store_location.h); empty for
  // "db1.mdb" in `programDir`.
  MainFrm(const QString& programDir, const QString& storeLocation, QWidget* parent = nullptr);
  ~MainFrm() override;

  // The stored records as the library's engine searches them (built by the
  // first match that needs it); -1 before that.
  std::int32_t GalleryCount() const;
  // The same for the records' templates (match=templates); -1 before that.
  std::int32_t TemplateGalleryCount() const;

  // State procedures.
  void EnterBusyState();
  void EnterIdleState();
  void BeginDetailsEntry();
  void EndDetailsEntry();

  // Stores the pending enrollment as a new record; a failure is shown in a
  // message box, leaves the stored records as they were and, if the operator
  // wants, returns to details entry with the details and the code kept.
  void SaveRecord();

  // Compares primaryCodeBuffer with the stored records (all of them, or
  // those of the name in selText) and shows the first that matches.
  void MatchAgainstRecords();

  // The five commands, as their buttons and keys run them; the first four
  // live in files of their own (commands/enroll_command.cpp, match_command.cpp,
  // delete_command.cpp, database_command.cpp).
  void EnrollCommand();
  void MatchCommand();
  void DeleteCommand();
  void DatabaseCommand();
  void QuitCommand();

 protected:
  // Key preview: the window sees every key press before the focused control.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Closing the window stops a running capture loop, so that the program can end.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void Load();
  bool DispatchKey(int key);

  // Conditions and actions of the keyboard table.
  bool IsDetailsPending() const;
  bool CanEnroll() const;
  bool CanMatch() const;
  bool CanDelete() const;
  bool CanBrowse() const;
  bool CanQuit() const;
  bool IsCaptureRunning() const;
  void StorePendingEnrollment();
  void StopCapture();

  void SetMessage(const char* text);
  // Shows `text` whole on the message line: in the window's font when it
  // fits (every text of messages.h does), else in the largest smaller one
  // that fits; a text too long for any is shown in a box as well.
  void ShowOnMessageLine(const QString& text);
  void ShowDetailsFromStart();
  void SetCommandsEnabled(bool enabled);

  // The capture loops of the enroll and match commands (commands/capture_loop.cpp).
  bool WaitForFinger();
  void EndWithBridgeFault(const QString& fault);
  void WaitOutPass(const QElapsedTimer& pass);
  QString ProgramFile(const char* name) const;
  // One pass of the enroll command's attempt loop; false once the command ends.
  bool EnrollAttempt(std::int32_t enrollHandle);
  bool DecideOnEnrollment(std::int32_t grade, const FeatureCode& primaryCode);
  // With match=templates, before details entry: shows the finger quality
  // with the grade and, when the finger matches a stored record, asks
  // whether to go on; false when the operator gives the enrollment up.
  bool AcceptEnrollment(std::int32_t grade, const FeatureCode& primaryCode);
  // The note beside the details on an enrollment (grade, finger quality, a
  // stored record the finger matches); empty otherwise.
  void ShowEnrollNote(const QString& text);

  QString programDir_;
  QString storeLocation_;
  // Follows F8 and both deletes; other changes are found when a match reads.
  std::unique_ptr<RecordGallery> gallery_;
  std::unique_ptr<TemplateGallery> templateGallery_;
  QEventLoop* passWait_ = nullptr;  // the wait of a sample pass, while one runs

  QGroupBox* Frame1 = nullptr;
  QGroupBox* Frame2 = nullptr;
  QLabel* LabelMess = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Image3 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QPushButton* Command4 = nullptr;
  QPushButton* Command5 = nullptr;
  QLineEdit* selText = nullptr;
  QLineEdit* Text1 = nullptr;
  QLineEdit* Text2 = nullptr;
  QLineEdit* Text3 = nullptr;
  QLineEdit* Text4 = nullptr;
  QLineEdit* Text5 = nullptr;
  QLabel* ReaderFile = nullptr;     // "reader: <full path of input.bmp>"
  QLabel* StoreLocation = nullptr;  // "store: <db1.mdb's full path, or the server>"
  QLabel* EnrollNote = nullptr;     // with match=templates: grade, finger quality, a match
};

// Shows a bitmap file in an image box (stretched or at its own size, as the
// box is set up); a file that cannot be read leaves the box empty. The file
// is read anew every time: no cached picture of an earlier content is shown.
void ShowPicture(QLabel* box, const QString& file);
// The same for a picture read from the record store.
void ShowPictureData(QLabel* box, const QByteArray& bytes);
void ClearPicture(QLabel* box);

}  // namespace printdesk
