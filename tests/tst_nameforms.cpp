// Directory name forms, home directory resolution and the client's path parse.
#include "ndk/ndk_u.h"
#include "nwclient/Client.h"
#include "nwclient/PathParse.h"
#include "nwclient/Workstation.h"
#include "nwclient/automation/Registry.h"

#include <QRandomGenerator>
#include <QtTest>
#include <array>
#include <cstring>

namespace {

// A client that knows these volumes and nothing else; built directly, so that it can also
// hold volumes a configuration file would refuse.
class Volumes {
 public:
  // Builds the client's configuration in memory from {server, volume, object} triples, one volume
  // per triple. The UNC is derived from the first two, so {"FS1", "USERS", "FS1_USERS"} gives
  // \\FS1\USERS. Each volume's local path is a fixed directory the test never prepares.
  explicit Volumes(std::initializer_list<std::array<const char*, 3>> volumes) {
    nwclient::Configuration config;
    for (const auto& [server, volume, object] : volumes) {
      nwclient::VolumeConfig v;
      v.server = server;
      v.volume = volume;
      v.object = object;
      v.unc = std::string("\\\\") + server + "\\" + volume;
      v.path = "/nonexistent";
      config.volumes.push_back(v);
    }
    // The client is installed workstation-wide, which is how the code under test sees these
    // volumes. Only one Volumes should be alive at a time, because a second one replaces the first
    // one's client.
    nwclient::Workstation::setClient(std::make_shared<nwclient::Client>(config));
  }
  // Clearing the client on destruction keeps one test row's volumes from leaking into the next
  // row.
  ~Volumes() { nwclient::Workstation::setClient(nullptr); }
};

// Spare bytes behind each parse buffer. A write past kParseBufferSize lands here, where
// canariesIntact can see it.
constexpr std::size_t kCanary = 16;

struct ParseBuffers {
  // Each array is kParseBufferSize usable bytes followed by kCanary guard bytes.
  std::array<char, nwclient::kParseBufferSize + kCanary> server, volume, directory;
  // Starts at a preset value; the parse receives a pointer to it as its connection output.
  std::uint32_t connection = 0xDEADBEEF;
  ParseBuffers() {
    // Every byte, including the guard bytes, gets a fill value that differs from a string
    // terminator, so any write into the guard region changes it.
    for (auto* b : {&server, &volume, &directory}) b->fill('\x7F');
  }
  // Checks only the guard bytes from kParseBufferSize to the end. What the parse wrote inside the
  // usable part is checked by the tests themselves.
  bool canariesIntact() const {
    for (const auto* b : {&server, &volume, &directory})
      for (std::size_t i = nwclient::kParseBufferSize; i < b->size(); ++i)
        if ((*b)[i] != '\x7F') return false;
    return true;
  }
  // NWParsePath gets bare pointers, so it cannot see the arrays' real size; the guard bytes catch
  // any write past the agreed kParseBufferSize.
  std::int32_t parse(const std::string& text) {
    return nwclient::NWParsePath(text.c_str(), server.data(), &connection, volume.data(), directory.data());
  }
};

}  // namespace

// Each *_data slot fills a table, and QtTest runs the slot of the same name once per row with that
// row's values.
class NameFormsTest : public QObject {
  Q_OBJECT

 private slots:
  // Expected dotted names: the tree name after the prefix is dropped and the remaining components
  // are reversed and joined with dots. For example, TREE, Org, Unit, jdoe gives jdoe.Unit.Org.
  void toDottedName_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("dotted");
    QTest::newRow("user") << "NDS:\\\\TREE\\Org\\Unit\\jdoe"
                          << "jdoe.Unit.Org";
    QTest::newRow("container") << "NDS:\\\\TREE\\Org"
                               << "Org";
    // A tree name with nothing after it is kept as the whole result.
    QTest::newRow("tree root") << "NDS:\\\\TREE"
                               << "TREE";
    // The empty component after the last backslash turns into a leading dot.
    QTest::newRow("trailing backslash") << "NDS:\\\\TREE\\Org\\Unit\\"
                                        << ".Unit.Org";
    // An empty component inside the path is kept, which yields two dots in a row.
    QTest::newRow("empty component") << "NDS:\\\\TREE\\Org\\\\Unit"
                                     << "Unit..Org";
    // An empty component right after the tree name leaves no trace, unlike one further inside.
    QTest::newRow("empty first component") << "NDS:\\\\TREE\\\\Org"
                                           << "Org";
    // Without the NDS prefix, the first component is still dropped as if it were the tree.
    QTest::newRow("no prefix") << "TREE\\Org\\Unit"
                               << "Unit.Org";
    QTest::newRow("no backslash") << "Org"
                                  << "Org";
    QTest::newRow("leading backslash") << "\\Org\\Unit"
                                       << "Unit.Org";
    QTest::newRow("dotted already") << "jdoe.Unit.Org"
                                    << "jdoe.Unit.Org";
    // A component that already contains a dot cannot be written unambiguously, so the input comes
    // back unchanged.
    QTest::newRow("dot in a name") << "NDS:\\\\TREE\\O.rg\\jdoe"
                                   << "NDS:\\\\TREE\\O.rg\\jdoe";
    // Inputs that name no component after the tree, or none at all, give an empty result.
    QTest::newRow("root with backslash") << "NDS:\\\\TREE\\"
                                         << "";
    QTest::newRow("prefix only") << "NDS:\\\\"
                                 << "";
    QTest::newRow("pair only") << "\\\\"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("upper case") << "NDS:\\\\TREE\\ORG\\UNIT"
                                << "UNIT.ORG";
  }

  void toDottedName() {
    QFETCH(QString, input);
    QFETCH(QString, dotted);
    // Both sides travel through std::string, so the comparison also covers the UTF-8 round trip.
    QCOMPARE(QString::fromStdString(TNDK::ToDottedName(input.toStdString())), dotted);
  }

  // Class names map to fixed image indexes. The match ignores case but must cover the whole name:
  // a prefix, a plural or a trailing blank gives 0.
  void classImageIndex_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("index");
    QTest::newRow("User") << "User" << 1;
    QTest::newRow("user") << "user" << 1;
    QTest::newRow("Organizational Unit") << "Organizational Unit" << 2;
    QTest::newRow("ORGANIZATIONAL UNIT") << "ORGANIZATIONAL UNIT" << 2;
    QTest::newRow("organizational unit") << "organizational unit" << 2;
    QTest::newRow("Group") << "Group" << 3;
    QTest::newRow("Organization") << "Organization" << 4;
    QTest::newRow("Organizational Role") << "Organizational Role" << 5;
    // Root and Top share one index.
    QTest::newRow("Root") << "Root" << 6;
    QTest::newRow("tOp") << "tOp" << 6;
    QTest::newRow("Tree") << "Tree" << 7;
    QTest::newRow("Template") << "Template" << 8;
    QTest::newRow("Volume") << "Volume" << 9;
    QTest::newRow("Organizational alone") << "Organizational" << 0;
    QTest::newRow("Users") << "Users" << 0;
    QTest::newRow("User and a blank") << "User " << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("non-ASCII letters stay") << "\xC3\xBCser" << 0;
  }

  void classImageIndex() {
    QFETCH(QString, className);
    QFETCH(int, index);
    // ClassImageIndex takes a std::string converted from the QString.
    QCOMPARE(TNDK::ClassImageIndex(className.toStdString()), index);
  }

  // Home values of the form <prefix>\tree\...\<volume object>,<path> are resolved. The component
  // before the first comma is looked up among the configured volume objects in any case, and the
  // path is appended with slashes turned into backslashes. For example, FS1_USERS,home\x gives
  // \\FS1\USERS\home\x.
  void resolveHomePath_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("containers") << "NDS:\\\\TREE\\Org\\Unit\\FS1_USERS,home\\jdoe"
                                << "\\\\FS1\\USERS\\home\\jdoe";
    // A single backslash right after the comma is absorbed, so it is not doubled after the volume.
    QTest::newRow("backslash after comma") << "NDS:\\\\TREE\\Org\\FS1_USERS,\\home\\jdoe"
                                           << "\\\\FS1\\USERS\\home\\jdoe";
    // Blanks right after the comma are trimmed, slashes become backslashes, and a blank inside a
    // name stays.
    QTest::newRow("blanks and slashes") << "NDS:\\\\TREE\\Org\\FS1_USERS, /home/j doe"
                                        << "\\\\FS1\\USERS\\home\\j doe";
    QTest::newRow("blank inside a name") << "NDS:\\\\TREE\\Org\\FS1_USERS,home\\Anna Schmidt"
                                         << "\\\\FS1\\USERS\\home\\Anna Schmidt";
    QTest::newRow("blanks between letters") << "NDS:\\\\TREE\\Org\\FS1_USERS,home\\b o b"
                                            << "\\\\FS1\\USERS\\home\\b o b";
    // Blanks at both ends of the value and on both sides of the comma are removed.
    QTest::newRow("blanks at the ends and around the comma")
        << "  NDS:\\\\TREE\\Org\\FS1_USERS  ,  home\\jdoe  "
        << "\\\\FS1\\USERS\\home\\jdoe";
    // Only the first comma splits the value; blanks around later commas belong to the path.
    QTest::newRow("blanks around the second comma stay") << "NDS:\\\\TREE\\FS1_USERS,a , b"
                                                         << "\\\\FS1\\USERS\\a , b";
    // An empty path still gets the separating backslash after the volume.
    QTest::newRow("empty path") << "NDS:\\\\TREE\\FS1_USERS,"
                                << "\\\\FS1\\USERS\\";
    // A value that is already a UNC path is returned as it is, slashes and blanks included.
    QTest::newRow("UNC unchanged") << "\\\\FS1\\USERS\\home\\jdoe"
                                   << "\\\\FS1\\USERS\\home\\jdoe";
    QTest::newRow("UNC with blanks unchanged") << "\\\\FS1\\USERS\\home/j doe"
                                               << "\\\\FS1\\USERS\\home/j doe";
    // Backslashes inside the path are not collapsed.
    QTest::newRow("double backslash inside") << "NDS:\\\\TREE\\Org\\FS1_USERS,home\\\\jdoe"
                                             << "\\\\FS1\\USERS\\home\\\\jdoe";
    QTest::newRow("only the first comma") << "NDS:\\\\TREE\\FS1_USERS,home,old\\jdoe"
                                          << "\\\\FS1\\USERS\\home,old\\jdoe";
    QTest::newRow("only the first comma-backslash") << "NDS:\\\\TREE\\FS1_USERS,\\home,\\x"
                                                    << "\\\\FS1\\USERS\\home,\\x";
    // The six characters before the tree name are not checked against a fixed prefix.
    QTest::newRow("any six-character prefix") << "XYZ:\\\\TREE\\Org\\FS1_USERS,home\\jdoe"
                                              << "\\\\FS1\\USERS\\home\\jdoe";
    QTest::newRow("volume object in any case") << "NDS:\\\\TREE\\Org\\fs1_users,home"
                                               << "\\\\FS1\\USERS\\home";
    // With two backslashes after the comma only one is absorbed, so the doubled separator shows in
    // the result.
    QTest::newRow("leading backslash reported") << "NDS:\\\\TREE\\FS1_USERS,\\\\home\\jdoe"
                                                << "\\\\FS1\\USERS\\\\home\\jdoe";
    // The object SYS is configured without an underscore, and the expected result names it as
    // \\SYS rather than by its configured server.
    QTest::newRow("volume without server prefix") << "NDS:\\\\TREE\\Org\\SYS,home\\jdoe"
                                                  << "\\\\SYS\\home\\jdoe";
    // Anything that cannot be resolved gives an empty string rather than a partial path.
    QTest::newRow("no comma") << "NDS:\\\\TREE\\Org\\FS1_USERS"
                              << "";
    QTest::newRow("unknown volume") << "NDS:\\\\TREE\\Org\\FS9_GONE,home"
                                    << "";
    QTest::newRow("drive letter") << "H:\\home\\jdoe"
                                  << "";
    // The configured object X still resolves to nothing in a value this short.
    QTest::newRow("remainder too short") << "NDS:\\\\TREE\\X,"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
  }

  void resolveHomePath() {
    QFETCH(QString, value);
    QFETCH(QString, resolved);
    // A fresh set of volumes per row. LONGSERVER\X serves only the short-remainder row.
    Volumes volumes({{"FS1", "USERS", "FS1_USERS"}, {"FS1", "SYS", "SYS"}, {"LONGSERVER", "X", "X"}});
    QCOMPARE(QString::fromStdString(TNDK::ResolveHomePath(value.toStdString())), resolved);
  }

  // The volume root is \\server\volume, cut at the first backslash or slash after the volume. An
  // input without a separator there comes back whole.
  void volumeRoot_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::newRow("file") << "\\\\FS1\\USERS\\home\\jdoe\\a.txt"
                          << "\\\\FS1\\USERS";
    QTest::newRow("trailing backslash") << "\\\\FS1\\USERS\\"
                                        << "\\\\FS1\\USERS";
    // Two separators after the volume are cut just like one.
    QTest::newRow("two backslashes after the volume") << "\\\\FS1\\USERS\\\\a"
                                                      << "\\\\FS1\\USERS";
    QTest::newRow("three backslashes only") << "\\\\FS1\\USERS"
                                            << "\\\\FS1\\USERS";
    QTest::newRow("slashes separate too") << "\\\\FS1\\USERS/home/jdoe\\a.txt"
                                          << "\\\\FS1\\USERS";
    QTest::newRow("slash after the volume") << "\\\\FS1\\USERS/a"
                                            << "\\\\FS1\\USERS";
    QTest::newRow("empty") << ""
                           << "";
  }

  void volumeRoot() {
    QFETCH(QString, path);
    QFETCH(QString, root);
    QCOMPARE(QString::fromStdString(TNDK::VolumeRoot(path.toStdString())), root);
  }

  // The volume is given by its object name in lower case before a colon. The server and volume
  // come back in upper case, and the directory after the colon comes back unchanged.
  void pathParseAnswers() {
    Volumes volumes({{"FS1", "USERS", "FS1_USERS"}});
    ParseBuffers buffers;
    QCOMPARE(buffers.parse("fs1_users:home\\jdoe"), nwclient::kParseOk);
    QCOMPARE(QString(buffers.server.data()), QString("FS1"));
    QCOMPARE(QString(buffers.volume.data()), QString("FS1_USERS"));
    QCOMPARE(QString(buffers.directory.data()), QString("home\\jdoe"));
    // Even a successful parse must leave every guard byte untouched.
    QVERIFY(buffers.canariesIntact());
  }

  // Failure codes per input. The two rows that differ only in length mark the limit: a directory
  // part of 255 characters is accepted, while 256 are refused.
  void pathParseFailures_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown volume") << "FS9_GONE:home" << int(nwclient::kParseUnknownVolume);
    QTest::newRow("no colon") << "FS1_USERS\\home" << int(nwclient::kParseNoVolumeSeparator);
    QTest::newRow("path too long") << "FS1_USERS:" + QString(256, 'x') << int(nwclient::kParseTooLong);
    QTest::newRow("path just fits") << "FS1_USERS:" + QString(255, 'x') << int(nwclient::kParseOk);
  }

  void pathParseFailures() {
    QFETCH(QString, text);
    QFETCH(int, code);
    Volumes volumes({{"FS1", "USERS", "FS1_USERS"}});
    ParseBuffers buffers;
    // QFETCH gives the code as int, so the returned std::int32_t is compared as an int.
    QCOMPARE(buffers.parse(text.toStdString()), code);
    // Rejected input must not leave stray bytes behind the buffers either.
    QVERIFY(buffers.canariesIntact());
  }

  // Feeds 5000 random strings of up to 39 bytes to the three name functions. The fixed seed makes
  // a failing round reproducible, and the failing text is printed with the failure.
  void nothingBreaksOnRandomText() {
    Volumes volumes({{"FS1", "USERS", "FS1_USERS"}, {"A", "B", "A_B"}});
    // Separators are repeated so that they are drawn more often than letters. The closing two-byte
    // non-ASCII sequence can be split by single-byte draws, which also produces invalid UTF-8.
    const char alphabet[] = "\\\\\\..,,::// abAB_1S\xC3\xA4";
    QRandomGenerator random(20261216);
    for (int round = 0; round < 5000; ++round) {
      std::string text;
      const int length = random.bounded(0, 40);
      // Subtracting one leaves out the array's terminating NUL, so the text itself never contains
      // '\0'. The check below can therefore blame only the functions.
      for (int i = 0; i < length; ++i) text += alphabet[random.bounded(int(sizeof alphabet - 1))];
      for (const std::string& result :
           {TNDK::ToDottedName(text), TNDK::ResolveHomePath(text), TNDK::VolumeRoot(text)}) {
        QVERIFY2(result.find('\0') == std::string::npos, text.c_str());
        // A result may grow beyond its input, for example by an inserted volume UNC, but by at
        // most twice the parse buffer size.
        QVERIFY2(result.size() <= text.size() + 2 * nwclient::kParseBufferSize, text.c_str());
      }
    }
  }
};

// The moc include is needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(NameFormsTest)
#include "tst_nameforms.moc"
