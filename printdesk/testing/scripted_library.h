// The test's side of the scripted stand-in library (scripted_library.cpp):
// sets its answers and reads what it saw. The binding loads the same file, so
// both sides share the stand-in's state.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "state/program_state.h"

namespace printdesk::testing {

class ScriptedLibrary {
 public:
  explicit ScriptedLibrary(const QString& path);

  bool isLoaded() const { return handle_ != nullptr; }
  QString path() const { return path_; }

  void Reset();
  void FailOpens(bool enroll, bool capture);
  // FP_CatchFinger captures at every n-th sample (in progress before it); 0 never
  // captures; -1 finds no finger, as on an empty reader.
  void SetSamplesPerCapture(int samples);
  // Results of successive extractions; 0 after the list.
  void SetExtractResults(std::initializer_list<std::int32_t> results);
  // Results of the third FP_Enroll call of successive captures; the last repeats.
  void SetGrades(std::initializer_list<std::int32_t> grades);
  void SetGrades(const std::vector<std::int32_t>& grades);
  // Extractions write the code of this finger.
  void SetFinger(int finger);
  void WarnOnExtract(bool warn);
  // "input.bmp" in the working directory is removed by the sample that captures.
  void RemoveReaderOnCapture(bool remove);
  // The first `samples` calls of FP_CatchFinger after the reset find no finger,
  // whatever lies on the reader: what the library says when the file it read
  // was cut short by a rewrite.
  void SetNoFingerSamples(int samples);

  FeatureCode CodeOf(int finger) const;
  QStringList Calls() const;
  int OpenHandles() const;
  int DirtyBuffers() const;
  int WrongCodes() const;
  int UnknownHandles() const;

 private:
  template <class Fn>
  Fn Resolve(const char* name) const;

  QString path_;
  void* handle_;
};

}  // namespace printdesk::testing
