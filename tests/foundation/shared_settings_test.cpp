// The shared settings file "SharedSettings.xml": values read back, the file
// stays well-formed XML that xmllint and Python read, older and damaged
// files are handled without losing what they hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/settings_store.h"
#include "foundation/xml_document.h"
#include "foundation/result.h"
#include "tests/support/test_support.h"

namespace {

// Holds the shared file's path in a 260-byte buffer.
std::string SharedPath() {
    char path[260];
    LSharedSettingsPath(path);
    return path;
}

std::string Get(const char* section, const char* name) {
    char out[kLSettingsTextSize];
    return LSharedSettingsGet(section, name, "<default>", out) ? out : "<default>";
}

// What Python's ElementTree reads as section/name's value.
std::string PythonValue(const char* section, const char* name) {
    // Path, section and name are passed as arguments. A wrong root or a missing element makes
    // Python exit non-zero, which fails the EXPECT below.
    const auto result = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                           "import sys, xml.etree.ElementTree as ET\n"
                                           "root = ET.parse(sys.argv[1]).getroot()\n"
                                           "assert root.tag == 'SharedSettings', root.tag\n"
                                           "sys.stdout.write(root.find(sys.argv[2]).find(sys.argv[3]).get('value'))\n",
                                           SharedPath(), section, name});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

void ExpectWellFormed() {
    // Returns without checking when ToolsPresentOrFailInCi reports xmllint as unavailable.
    if (!vd::test::ToolsPresentOrFailInCi({"xmllint"})) return;
    const auto lint = vd::test::RunTool({"xmllint", "--noout", SharedPath()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err << vd::test::ReadFileBytes(SharedPath());
}

class SharedSettings : public ::testing::Test {
protected:
    // Removes the file and its ".damaged" copy so each test starts with neither. A missing file
    // makes unlink fail quietly.
    void SetUp() override {
        unlink(SharedPath().c_str());
        unlink((SharedPath() + ".damaged").c_str());
    }
};

}  // namespace

TEST_F(SharedSettings, a_missing_file_gives_the_defaults) {
    EXPECT_EQ(Get("Settings", "Language"), "<default>");
    LXmlElement document;
    // Loading a missing file returns 2 and leaves the document without children.
    EXPECT_EQ(LSharedSettingsLoad(document), 2);
    EXPECT_EQ(document.children, nullptr);
}

TEST_F(SharedSettings, values_are_written_as_well_formed_xml) {
    ASSERT_TRUE(LSharedSettingsSet("Settings", "Language", "fr")) << LFailureText();
    ASSERT_TRUE(LSharedSettingsSet("Suite", "Path", "/opt/a & <b> \"c\" 'd' \xC3\xA9"));
    ASSERT_TRUE(LSharedSettingsSet("Settings", "Language", "de"));
    ASSERT_TRUE(LSharedSettingsSet("Settings", "Runs", "3"));
    EXPECT_EQ(Get("Settings", "Language"), "de");
    EXPECT_EQ(Get("Suite", "Path"), "/opt/a & <b> \"c\" 'd' \xC3\xA9");
    EXPECT_EQ(Get("Settings", "Missing"), "<default>");
    ExpectWellFormed();
    EXPECT_EQ(PythonValue("Suite", "Path"), "/opt/a & <b> \"c\" 'd' \xC3\xA9");
    // Sections and keys keep the order they were first written, so the later "de" replaces "fr" in
    // place, ahead of Runs. In attributes &, <, > and " are escaped and ' is not.
    EXPECT_EQ(vd::test::ReadFileBytes(SharedPath()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SharedSettings>\n"
              "\t<Settings>\n"
              "\t\t<Language value=\"de\"/>\n"
              "\t\t<Runs value=\"3\"/>\n"
              "\t</Settings>\n"
              "\t<Suite>\n"
              "\t\t<Path value=\"/opt/a &amp; &lt;b&gt; &quot;c&quot; 'd' \xC3\xA9\"/>\n"
              "\t</Suite>\n"
              "</SharedSettings>\n");
    struct stat info {};
    ASSERT_EQ(stat(SharedPath().c_str(), &info), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SharedSettings, a_file_with_sections_at_the_top_level_is_read_and_rewritten_well_formed) {
    // Several top-level elements with no root are not well-formed XML, yet they are read. The next
    // Set rewrites them under one root that xmllint and Python accept.
    ASSERT_TRUE(vd::test::WriteFileBytes(SharedPath(), "<Settings><Language value=\"en\"/></Settings>\n"
                                                       "<Suite><Path value=\"/x\"/></Suite>\n"));
    EXPECT_EQ(Get("Settings", "Language"), "en");
    EXPECT_EQ(Get("Suite", "Path"), "/x");
    ASSERT_TRUE(LSharedSettingsSet("Suite", "Other", "y"));
    ExpectWellFormed();
    EXPECT_EQ(Get("Settings", "Language"), "en");
    EXPECT_EQ(PythonValue("Suite", "Path"), "/x");
    EXPECT_EQ(PythonValue("Suite", "Other"), "y");
}

TEST_F(SharedSettings, a_damaged_file_is_used_as_far_as_it_reads_and_kept_before_a_change) {
    // A file cut off inside an attribute. Get uses the part that parses, and Set first saves the
    // original bytes to ".damaged".
    const std::string damaged = "<SharedSettings><Settings><Language value=\"it\"/></Settings><Suite><Path value=";
    ASSERT_TRUE(vd::test::WriteFileBytes(SharedPath(), damaged));
    EXPECT_EQ(Get("Settings", "Language"), "it");
    ASSERT_TRUE(LSharedSettingsSet("Settings", "Runs", "1")) << LFailureText();
    EXPECT_EQ(vd::test::ReadFileBytes(SharedPath() + ".damaged"), damaged);
    EXPECT_EQ(Get("Settings", "Language"), "it");
    EXPECT_EQ(Get("Settings", "Runs"), "1");
    ExpectWellFormed();
}

TEST_F(SharedSettings, a_file_that_cannot_be_read_is_left_alone) {
    // A folder at the file's path makes reading fail. Set then refuses, so the folder is left as
    // it was.
    ASSERT_EQ(mkdir(SharedPath().c_str(), 0700), 0);
    EXPECT_FALSE(LSharedSettingsSet("Settings", "Runs", "1"));
    EXPECT_NE(std::strstr(LFailureText(), "Cannot"), nullptr) << LFailureText();
    rmdir(SharedPath().c_str());
}

TEST_F(SharedSettings, names_that_cannot_be_elements_are_refused) {
    // Both section and name must work as XML element names: no empty text, spaces, leading digit,
    // slash, backslash, angle brackets, or "?xml" and "!--".
    for (const char* section : {"", "Two words", "1st", "a/b", "Back\\slash", "<x>", "?xml", "!--"}) {
        EXPECT_FALSE(LSharedSettingsSet(section, "Name", "v")) << section;
        EXPECT_FALSE(LSharedSettingsSet("Settings", section, "v")) << section;
    }
    EXPECT_NE(std::strstr(LFailureText(), "cannot name a shared setting"), nullptr) << LFailureText();
    // A value holding a control character is refused too. The access check shows that no refused
    // call created the file.
    EXPECT_FALSE(LSharedSettingsSet("Settings", "Name", "bell\a"));
    EXPECT_NE(access(SharedPath().c_str(), F_OK), 0);
}

TEST_F(SharedSettings, save_writes_a_loaded_document_back) {
    ASSERT_TRUE(LSharedSettingsSet("Settings", "Language", "nl"));
    LXmlElement document;
    ASSERT_EQ(LSharedSettingsLoad(document), 0);
    LXmlElement* root = document.FindChildElement("SharedSettings");
    ASSERT_NE(root, nullptr);
    // Changes made through the element tree persist once the document is saved.
    root->AppendElement("Extra")->AppendElement("Name")->SetAttribute("value", "added");
    ASSERT_TRUE(LSharedSettingsSave(document));
    EXPECT_EQ(Get("Extra", "Name"), "added");
    EXPECT_EQ(Get("Settings", "Language"), "nl");
    ExpectWellFormed();
}

TEST_F(SharedSettings, the_obscuring_pass_phrase_is_a_shared_setting) {
    ASSERT_TRUE(LSettingsWriteObscured("PassPhrase", "Password", "pw"));
    LStringLongTemplate<char> withBuiltIn;
    ASSERT_TRUE(LSettingsReadLong("PassPhrase", "__Password", "", withBuiltIn));

    // Setting this shared value changes the phrase, so the same plain text is stored differently.
    // Reading uses the same phrase and still gives "pw".
    ASSERT_TRUE(LSharedSettingsSet("Settings", "ObscuringPassPhrase", "another phrase"));
    char out[kLSettingsTextSize];
    ASSERT_TRUE(LSettingsWriteObscured("PassPhrase", "Password", "pw"));
    LStringLongTemplate<char> withOther;
    ASSERT_TRUE(LSettingsReadLong("PassPhrase", "__Password", "", withOther));
    EXPECT_NE(std::string(withOther.View()), std::string(withBuiltIn.View()));
    ASSERT_TRUE(LSettingsReadObscured("PassPhrase", "Password", "", out));
    EXPECT_STREQ(out, "pw");
}
