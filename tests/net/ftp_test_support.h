// Helpers of the FTP tests: a pyftpdlib server on 127.0.0.1 (plain or with
// explicit TLS from the test CA) serving a fresh folder and logging every
// command it receives, and a vsftpd with implicit TLS and a local account.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/net_test_support.h"

namespace vd::ftptest {

struct FtpServerOptions {
    bool tls = false;
    bool refuseAuthTls = false;
    double delayStor = 0.0;
    std::string finalReply;
    std::string masquerade;
    std::string endless;                // a file name whose download never ends
    int writeLimit = 0;                 // bytes a second on data connections (0: no limit)
    bool featMlsd = false;              // FEAT names MLSD (pyftpdlib names only MLST)
    std::string aliasShown, aliasReal;  // listings show aliasReal as aliasShown
    int fillerLines = 0;                // listings end with that many made-up lines ...
    int fillerLength = 8000;            // ... of this many bytes each (0: their text alone, about 56)
    bool fillersFirst = false;          // ... before the folder's own entries
    std::string fillerName;             // ... named by this format of their number ("filler-%d.txt")
    int longFillerIndex = -1;           // ... the one of this number alone
    int longFillerLength = 0;           // ... on a line of this many bytes
    bool noSizeOrMlst = false;          // FEAT names none of SIZE, MLST, MLSD, and they are refused
    std::string listingBreak;           // "426" or "stall": how a listing ends after the folder's own entries

    static FtpServerOptions Tls() {
        FtpServerOptions options;
        options.tls = true;
        return options;
    }
};

class PyFtpServer {
public:
    bool Start(const FtpServerOptions& options = {}) {
        root = vd::test::MakeTempDir("ftproot");
        log = vd::test::MakeTempDir("ftplog") + "/commands.log";
        // Beside this header, whichever test folder includes it.
        std::string script = VD_TEST_SOURCE_ROOT "/net/data/ftp_server.py";
        LArgv argv{vd::test::SystemPython(), script, root, user, password, log};
        if (options.tls) {
            const auto& ca = vd::nettest::MakeTestCa();
            if (!ca.ok) return false;
            argv.insert(argv.end(), {"--tls", ca.certFile, ca.keyFile});
        }
        if (options.refuseAuthTls) argv.push_back("--no-auth-tls");
        if (options.delayStor > 0) argv.insert(argv.end(), {"--delay-stor", std::to_string(options.delayStor)});
        if (!options.finalReply.empty()) argv.insert(argv.end(), {"--final-reply", options.finalReply});
        if (!options.masquerade.empty()) argv.insert(argv.end(), {"--masquerade", options.masquerade});
        if (!options.endless.empty()) argv.insert(argv.end(), {"--endless", options.endless});
        if (options.writeLimit > 0) argv.insert(argv.end(), {"--write-limit", std::to_string(options.writeLimit)});
        if (options.featMlsd) argv.push_back("--feat-mlsd");
        if (!options.aliasShown.empty()) argv.insert(argv.end(), {"--alias", options.aliasShown, options.aliasReal});
        if (options.fillerLines > 0)
            argv.insert(argv.end(),
                        {"--long-listing", std::to_string(options.fillerLines), std::to_string(options.fillerLength)});
        if (options.fillersFirst) argv.push_back("--fillers-first");
        if (!options.fillerName.empty()) argv.insert(argv.end(), {"--filler-name", options.fillerName});
        if (options.longFillerIndex >= 0)
            argv.insert(argv.end(), {"--long-filler", std::to_string(options.longFillerIndex),
                                     std::to_string(options.longFillerLength)});
        if (options.noSizeOrMlst) argv.push_back("--no-size-or-mlst");
        if (!options.listingBreak.empty()) argv.insert(argv.end(), {"--listing-break", options.listingBreak});
        return server.Start(argv, "FTP PORT ");
    }
    std::string Host() const { return "localhost:" + std::to_string(server.Port()); }
    // The commands received, one "VERB argument" per line.
    std::vector<std::string> Commands() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Received(const std::string& verb) const {
        for (const auto& line : Commands())
            if (line.compare(0, verb.size() + 1, verb + " ") == 0) return true;
        return false;
    }

    std::string root;
    std::string log;
    std::string user = "typist";
    std::string password = "s3cret-pass";
    vd::nettest::Server server;
};

// vsftpd runs as root and drops to a local account: a test that is not root
// skips (no install step can mend that); the programs themselves must be there.
#define VD_REQUIRE_VSFTPD()                                                                                            \
    do {                                                                                                               \
        if (geteuid() != 0) GTEST_SKIP() << "vsftpd needs root";                                                       \
        VD_REQUIRE_TOOLS("/usr/sbin/vsftpd", "useradd", "chpasswd");                                                   \
    } while (0)

// vsftpd with implicit TLS on a free port, a local account (made once with
// useradd) and a generated configuration. Needs root.
class VsftpdServer {
public:
    bool Start() {
        if (geteuid() != 0 || access("/usr/sbin/vsftpd", X_OK) != 0) return false;
        const auto& ca = vd::nettest::MakeTestCa();
        if (!ca.ok) return false;
        if (vd::test::RunTool({"id", user}).exitCode != 0) {
            if (vd::test::RunTool({"useradd", "--create-home", "--shell", "/bin/sh", user}).exitCode != 0) return false;
        }
        if (vd::test::RunTool({"chpasswd"}, user + ":" + password + "\n").exitCode != 0) return false;
        const std::string home = "/home/" + user;
        root = home + "/upload-" + std::to_string(getpid());
        vd::test::RunTool({"rm", "-rf", root});
        if (vd::test::RunTool({"install", "-d", "-o", user, "-m", "0755", root}).exitCode != 0) return false;
        const std::string dir = vd::test::MakeTempDir("vsftpd");
        const std::string empty = dir + "/empty";
        mkdir(empty.c_str(), 0755);
        // The server runs as root and drops to the account; it must read the key.
        chmod(dir.c_str(), 0755);
        const std::string cert = dir + "/cert.pem";
        const std::string key = dir + "/key.pem";
        vd::test::WriteFileBytes(cert, vd::test::ReadFileBytes(ca.certFile));
        vd::test::WriteFileBytes(key, vd::test::ReadFileBytes(ca.keyFile));
        // A free port: bind to 0, read it, let it go.
        vd::nettest::LoopbackListener probe;
        port = probe.port;
        close(probe.fd);
        probe.fd = socket(AF_INET, SOCK_STREAM, 0);
        std::ostringstream config;
        config << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port << "\nbackground=NO\n"
               << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
               << "pam_service_name=vsftpd\nseccomp_sandbox=NO\nisolate_network=NO\nisolate=NO\n"
               << "secure_chroot_dir=" << empty << "\nchroot_local_user=NO\n"
               << "ssl_enable=YES\nimplicit_ssl=YES\nrsa_cert_file=" << cert << "\nrsa_private_key_file=" << key
               << "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=NO\n"
               << "ssl_ciphers=HIGH\npasv_enable=YES\npasv_min_port=" << port + 1 << "\npasv_max_port=" << port + 40
               << "\nuserlist_enable=NO\ncheck_shell=NO\nlog_ftp_protocol=YES\n"
               << "xferlog_enable=YES\nvsftpd_log_file=" << dir << "/vsftpd.log\ndual_log_enable=YES\n"
               << "xferlog_std_format=NO\nsyslog_enable=NO\n";
        configPath = dir + "/vsftpd.conf";
        logPath = dir + "/vsftpd.log";
        vd::test::WriteFileBytes(configPath, config.str());
        chmod(configPath.c_str(), 0600);
        if (!child.Start({"/usr/sbin/vsftpd", configPath})) return false;
        // Wait until it accepts connections.
        for (int i = 0; i < 100; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = vd::nettest::Loopback(port);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) return true;
            if (child.HasEnded()) return false;
            usleep(50000);
        }
        return false;
    }
    ~VsftpdServer() {
        if (child.Pid() > 0 && !child.HasEnded()) {
            kill(child.Pid(), SIGTERM);
            child.Wait(nullptr, 5000);
        }
        if (!root.empty()) vd::test::RunTool({"rm", "-rf", root});
    }
    std::string Host() const { return "localhost:" + std::to_string(port); }

    std::string user = "vdftptest";
    std::string password = "Vd-test-pass-1";
    std::string root;
    std::string configPath;
    std::string logPath;
    int port = 0;
    LChildProcess child;
};

}  // namespace vd::ftptest
