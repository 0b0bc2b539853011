// The library binding as the program uses it: the real library found beside
// the program, and stand-ins that lack the library or one of its exports.
#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <array>

#include "library/library_binding.h"
#include "ridgekit.h"
#include "testing/test_main.h"

namespace printdesk {

class LibraryBindingTest : public QObject {
  Q_OBJECT

 private:
  QStringList failures_;
  QStringList warnings_;

 private slots:
  void init() {
    failures_.clear();
    warnings_.clear();
    fpdll::SetFailureReporter([this](const QString& text) { failures_ << text; });
    fpdll::SetWarningSink([this](const QString& caption, const QString& text) {
      warnings_ << caption + u'|' + text;
    });
    fpdll::SetLibraryPath(QString());
  }

  void FindsTheLibraryBesideTheProgramAtTheFirstCall() {
    QCOMPARE(fpdll::LibraryPath(),
             QDir(QCoreApplication::applicationDirPath()).filePath("libridgekit.so"));
    QVERIFY(!fpdll::IsBound());
    const std::int32_t handle = fpdll::FP_OpenCapture();
    QVERIFY(fpdll::IsBound());
    QVERIFY(handle != 0);
    QCOMPARE(fpdll::FP_CloseCapture(handle), 0);
    QCOMPARE(fpdll::FP_CloseCapture(handle), FP_BAD_CAPTURE_HANDLE);
    // Binding the real library, warning hook included, reports nothing.
    QVERIFY(failures_.isEmpty());
  }

  void CallsReachTheNamedExports() {
    fpdll::SetLibraryPath(QStringLiteral(BINDING_STUB_COMPLETE));
    std::array<std::uint8_t, 256> primary{};
    std::array<std::uint8_t, 256> enrolled{};
    std::int32_t score = 0;
    QCOMPARE(fpdll::FP_OpenCapture(), 0x5151);
    QCOMPARE(fpdll::FP_CatchFinger(0x5151), -1);
    QCOMPARE(fpdll::FP_CatchBlank(), 0);
    QCOMPARE(fpdll::FP_GetPrimaryCode(primary.data()), 0);
    QCOMPARE(primary[200], 200);
    QCOMPARE(fpdll::FP_OpenEnroll(3), 0x6003);
    QCOMPARE(fpdll::FP_Enroll(0x6003, primary.data(), enrolled.data()), 65);
    QCOMPARE(enrolled, primary);
    QCOMPARE(fpdll::FP_CodeMatch(primary.data(), enrolled.data(), 1, &score), 0);
    QCOMPARE(score, 1);
    QCOMPARE(fpdll::FP_CloseEnroll(0x6003), 0);
    QCOMPARE(fpdll::FP_CloseCapture(0x5151), 0);
    QVERIFY(failures_.isEmpty());
  }

  void LibraryWarningsReachTheSink() {
    fpdll::SetLibraryPath(QStringLiteral(BINDING_STUB_COMPLETE));
    std::array<std::uint8_t, 256> code{};
    fpdll::FP_GetPrimaryCode(code.data());
    QCOMPARE(warnings_, QStringList{QString::fromUtf8("stub caption|stub warning \xE4\xB8\xAD")});
  }

  // Without the library or with an export missing, nothing is called, every
  // call gives a failure and the reporter says why, naming what is missing.
  void UnusableLibrary_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("named");
    QTest::newRow("no library") << QStringLiteral("/nonexistent/libridgekit.so")
                                << QStringLiteral("/nonexistent/libridgekit.so");
    QTest::newRow("export missing") << QStringLiteral(BINDING_STUB_PARTIAL)
                                    << QStringLiteral("FP_Enroll");
  }
  void UnusableLibrary() {
    QFETCH(QString, path);
    QFETCH(QString, named);
    fpdll::SetLibraryPath(path);
    std::array<std::uint8_t, 256> code;
    code.fill(7);
    std::int32_t score = 0;
    QCOMPARE(fpdll::FP_OpenCapture(), 0);
    QCOMPARE(fpdll::FP_OpenEnroll(0), 0);
    QCOMPARE(fpdll::FP_CatchFinger(1), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(fpdll::FP_GetPrimaryCode(code.data()), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(code, (std::array<std::uint8_t, 256>{}));
    QCOMPARE(fpdll::FP_Enroll(1, code.data(), code.data()), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(fpdll::FP_CodeMatch(code.data(), code.data(), 1, &score), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(fpdll::FP_CloseCapture(1), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(fpdll::FP_CloseEnroll(1), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(fpdll::FP_CatchBlank(), FP_ERR_NOT_AVAILABLE);
    QVERIFY(!fpdll::IsBound());
    QCOMPARE(failures_.size(), 9);  // every call tried again and said why
    QVERIFY2(failures_.first().contains(named), qPrintable(failures_.first()));
  }

  // A library without the engine keeps the nine in use and refuses the
  // engine's calls; one of 1.1 has the engine but no FP_GalleryAddMany, which
  // is refused alone; the real one has both, and binding anew lets its
  // galleries go.
  void EngineIsBoundOnlyWhenEveryExportIsThere() {
    std::array<std::uint8_t, FP_CODE_SIZE> code{};
    std::int32_t probe = 7;
    fpdll::SetLibraryPath(QStringLiteral(BINDING_STUB_COMPLETE));
    QVERIFY(!fpdll::HasEngine());
    QVERIFY(fpdll::IsBound());
    QCOMPARE(fpdll::FP_CreateGallery(0), 0);
    QCOMPARE(fpdll::FP_GalleryAdd(1, 1, code.data()), FP_ERR_NOT_AVAILABLE);
    const std::uint64_t key = 1;
    std::int32_t result = 7;
    QVERIFY(!fpdll::HasGalleryAddMany());
    QCOMPARE(fpdll::FP_GalleryAddMany(1, 1, &key, code.data(), &result), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(result, 7);
    QCOMPARE(fpdll::FP_PrepareProbe(code.data(), &probe), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(probe, 0);
    QCOMPARE(fpdll::FP_OpenCapture(), 0x5151);
    QVERIFY(failures_.isEmpty());  // an optional part missing is no failure

    // The engine of 1.1, before FP_GalleryAddMany: the engine without it.
    fpdll::SetLibraryPath(QStringLiteral(RIDGEKIT_BEFORE_ADD_MANY));
    QVERIFY(fpdll::HasEngine());
    QVERIFY(!fpdll::HasGalleryAddMany());
    const std::int32_t older = fpdll::FP_CreateGallery(2);
    QVERIFY(older != 0);
    QCOMPARE(fpdll::FP_GalleryAddMany(older, 1, &key, code.data(), &result), FP_ERR_NOT_AVAILABLE);
    QCOMPARE(result, 7);
    QCOMPARE(fpdll::FP_GalleryCount(older), 0);
    QVERIFY(failures_.isEmpty());

    fpdll::SetLibraryPath(QString());
    QVERIFY(fpdll::HasEngine());
    QVERIFY(fpdll::HasGalleryAddMany());
    const std::uint64_t generation = fpdll::BindingGeneration();
    const std::int32_t gallery = fpdll::FP_CreateGallery(2);
    QVERIFY(gallery != 0);
    QCOMPARE(fpdll::FP_GalleryAdd(gallery, 5, code.data()), FP_ERR_ENROLLED_CODE);
    QCOMPARE(fpdll::FP_GalleryAddMany(gallery, 1, &key, code.data(), &result), FP_ERR_ENROLLED_CODE);
    QCOMPARE(result, FP_ERR_ENROLLED_CODE);
    QCOMPARE(fpdll::FP_GalleryCount(gallery), 2);
    fpdll::SetLibraryPath(QString());
    QVERIFY(fpdll::HasEngine());
    QVERIFY(fpdll::BindingGeneration() != generation);
    QCOMPARE(fpdll::FP_GalleryCount(gallery), FP_ERR_GALLERY_HANDLE);
  }

  void LaterCallFindsTheLibraryOnceItIsThere() {
    fpdll::SetLibraryPath(QStringLiteral("/nonexistent/libridgekit.so"));
    QCOMPARE(fpdll::FP_OpenCapture(), 0);
    fpdll::SetLibraryPath(QStringLiteral(BINDING_STUB_COMPLETE));
    QCOMPARE(fpdll::FP_OpenCapture(), 0x5151);
    QCOMPARE(failures_.size(), 1);
  }
};

}  // namespace printdesk

PRINTDESK_GUILESS_TEST_MAIN(printdesk::LibraryBindingTest)
#include "library_binding_test.moc"
