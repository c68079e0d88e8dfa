// Helpers of the mail tests: audio attachments made by sox and lame, the
// parse of a message by Python's email package (data/parse_mail.py), and the
// SHA-256 of a file by sha256sum.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "tests/net/net_test_support.h"

namespace vd::nettest {

struct AudioFiles {
    std::string wav;
    std::string mp3;
    bool ok = false;
};

// One second of a tone as a WAV (sox) and the same encoded by lame.
inline AudioFiles MakeAudioFiles(const std::string& dir) {
    AudioFiles files;
    files.wav = dir + "/dictation 1.wav";
    files.mp3 = dir + "/dictation 1.mp3";
    files.ok =
        vd::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", files.wav, "synth", "1", "sine", "440"})
                .exitCode == 0 &&
        vd::test::RunTool({"lame", "--silent", files.wav, files.mp3}).exitCode == 0;
    return files;
}

inline std::string Sha256Of(const std::string& path) {
    const auto result = vd::test::RunTool({"sha256sum", path});
    return result.out.substr(0, 64);
}

inline QJsonObject ParseMail(const std::string& emlPath) {
    const auto result = vd::test::RunTool({vd::test::SystemPython(), DataFile("parse_mail.py"), emlPath});
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
}

inline std::string Text(const QJsonObject& object, const char* key) {
    return object.value(key).toString().toStdString();
}

inline bool HasHeader(const QJsonObject& mail, const char* name) {
    for (const auto& header : mail.value("headers").toArray())
        if (header.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Writes the attachment of a stored message to out; its file name.
inline std::string SaveAttachment(const std::string& eml, const std::string& out) {
    const auto r = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                      "import email,sys\n"
                                      "m=email.message_from_bytes(open(sys.argv[1],'rb').read())\n"
                                      "for p in m.walk():\n"
                                      "    if p.get_content_disposition()=='attachment':\n"
                                      "        open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n"
                                      "        print(p.get_filename())\n",
                                      eml, out});
    return r.out.substr(0, r.out.find('\n'));
}

// Mail goes out through the program's own SMTP client, from the registered
// user "Dr Test" (ID 7, doctor@example.com).
inline void UseOwnSmtpClientAsDrTest() {
    LSettingsWrite("Registration", "ID", "7");
    LSettingsWrite("Registration", "Name", "Dr Test");
    LSettingsWrite("Registration", "Email", "doctor@example.com");
    LSettingsWrite("Email", "UseAppleMail", "0");
    LSettingsWrite("Email", "UseSendMail", "0");
    LSettingsWrite("Email", "SMTPDownSend", "0");
    LSettingsWrite("Email", "DefaultsSet", "1");
}

// aiosmtpd on 127.0.0.1, optionally with STARTTLS (test CA) and AUTH LOGIN.
class SmtpServer {
public:
    bool Start(bool starttls, const std::vector<std::string>& extra = {}) {
        m_dir = vd::test::MakeTempDir("smtp");
        const auto& ca = MakeTestCa();
        LArgv argv{vd::test::SystemPython(),
                   "-u",
                   DataFile("smtp_server.py"),
                   "--log",
                   m_dir + "/commands.log",
                   "--outdir",
                   m_dir,
                   "--user",
                   "typist",
                   "--password",
                   "s3cret!pw"};
        if (starttls) {
            argv.insert(argv.end(), {"--cert", ca.certFile, "--key", ca.keyFile});
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_server.Start(argv, "PORT ");
    }
    std::string HostText() const { return "localhost:" + std::to_string(m_server.Port()); }
    std::string Commands() const { return vd::test::ReadFileBytes(m_dir + "/commands.log"); }
    std::string Message(int n) const { return m_dir + "/msg" + std::to_string(n) + ".eml"; }
    std::string Envelope(int n) const { return vd::test::ReadFileBytes(m_dir + "/msg" + std::to_string(n) + ".env"); }
    bool HasMessage(int n) const { return access(Message(n).c_str(), F_OK) == 0; }
    int Port() const { return m_server.Port(); }
    // Ends the server; its port then refuses connections.
    void Stop() { m_server.Stop(); }

private:
    std::string m_dir;
    Server m_server;
};

}  // namespace vd::nettest
