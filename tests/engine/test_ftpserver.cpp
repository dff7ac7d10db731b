// FtpServer driven by real clients on loopback: logins through the events,
// every check honoured, the file system boundary, data connections and the
// protocol corner cases clients rely on.

#include "tests/support/EngineHarness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace kv::engine;
using namespace Qt::StringLiterals;

class TestFtpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listenFailuresAndAddresses();
    void login_data();
    void login();
    void workflowRaisesChecksWithClientPaths();
    void deniedCheckChangesNothing_data();
    void deniedCheckChangesNothing();
    void missingPathsAnswerNoSuchFile_data();
    void missingPathsAnswerNoSuchFile();
    void escapesStayInsideRoot_data();
    void escapesStayInsideRoot();
    void virtualFolderListedAndServed();
    void machineListings();
    void dataConnectionsOnlyReachTheClient();
    void restartBothWays();
    void abortStopsTransfer();
    void asciiModeConvertsLineEnds();
    void failedWriteKeepsWhatArrived();
    void badInputGetsClearReplies();
    void idleTimeoutCloses();
    void connectionsTrackedAndClosedOnce();
    void curlAndLftpWork();
};

void TestFtpServer::listenFailuresAndAddresses() {
    FtpServer fresh;
    // A reply argument holding "%s" is inserted as it is, never expanded again.
    QCOMPARE(fresh.replyTexts().format(Reply::Restarting, {"100%s"}),
             u"350 Restarting at 100%s - send STORE or RETRIEVE to initiate transfer"_s);

    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const struct {
        QString address;
        int port;
    } refused[] = {
        {u"127.0.0.1"_s, 0},
        {u"127.0.0.1"_s, -5},
        {u"192.0.2.77"_s, 2121}, // not this machine's
        {u"not an address"_s, 2121},
    };
    for (const auto& r : refused) {
        fresh.setLocalAddress(r.address);
        fresh.setPort(qint16(r.port));
        QVERIFY2(!fresh.Listen(), qPrintable(r.address));
        QVERIFY(!fresh.isListening());
    }
    if (occupant.serverPort() < 32768) {
        fresh.setLocalAddress(u"127.0.0.1"_s);
        fresh.setPort(qint16(occupant.serverPort()));
        QVERIFY(!fresh.Listen());
    }
    // "" listens on every IPv4 address.
    EngineHarness h;
    QVERIFY(h.start());
    h.server->StopListening();
    h.server->setLocalAddress(QString());
    QVERIFY(h.server->Listen());
    ClientRun r = h.python("print(login().pwd())");
    QCOMPARE(r.out.trimmed(), QByteArray("/"));

    // On a dual-stack listener an IPv4 client is reported in dotted form.
    h.server->StopListening();
    h.server->setLocalAddress(u"::"_s);
    if (!h.server->Listen())
        QSKIP("no IPv6 on this machine");
    r = h.python("print(login().sendcmd('EPSV')[:3])");
    QCOMPARE(r.out.trimmed(), QByteArray("229"));
    QCOMPARE(h.events.lastRemoteHost, u"127.0.0.1"_s);
}

void TestFtpServer::login_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("calls");
    QTest::newRow("accepted")
        << "f=login(); print(f.getwelcome()); print(f.lastresp if hasattr(f,'lastresp') else '')"
        << "220 Kestrova Simple FTP Server ready."
        << "LoginRequest alice";
    QTest::newRow("wrong password")
        << "f=ftplib.FTP(); f.connect('127.0.0.1', PORT)\nprint(resp(f,'USER alice')); "
           "print(resp(f,'PASS nope')); print(resp(f,'PWD'))"
        << "331 Password required for alice.\n530 Login incorrect\n530 Please login with USER and "
           "PASS."
        << "LoginRequest alice";
    QTest::newRow("pass before user")
        << "f=ftplib.FTP(); f.connect('127.0.0.1', PORT)\nprint(resp(f,'PASS x')); "
           "print(resp(f,'LIST'))"
        << "503 Login with USER first\n530 Please login with USER and PASS."
        << "";
    QTest::newRow("user again after login")
        << "f=login(); print(resp(f,'USER bob')); print(resp(f,'PWD'))"
        << "520 Cannot re-register\n257 \"/\" is current directory."
        << "LoginRequest alice";
    QTest::newRow("missing argument and unknown verb")
        << "f=login(); print(resp(f,'MKD')); print(resp(f,'FROB x'))"
        << "501 Syntax error - MKD need more arguments\n500 'FROB': command not understood."
        << "LoginRequest alice";
    QTest::newRow("syst type help feat")
        << "f=login(); print(resp(f,'SYST')); print(resp(f,'TYPE I')); print(resp(f,'TYPE X'));"
           "h=resp(f,'HELP').splitlines(); print(h[0]); print(h[-1]); "
           "print(resp(f,'FEAT').splitlines()[-1])"
        << "215 UNIX Type: L8\n200 Type set to I\n504 TYPE not recognized. Use ASCII, IMAGE, "
           "BINARY or L8\n"
           "211-The following commands are recognized: \n211 Kestrova Simple FTP Server v1.0.\n211 "
           "End"
        << "LoginRequest alice";
}

void TestFtpServer::login() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QFETCH(QString, calls);
    EngineHarness h;
    QVERIFY(h.start());
    const ClientRun r = h.python(script);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(QString::fromUtf8(r.out).startsWith(expected), r.out.constData());
    QCOMPARE(h.events.calls.join(u'\n'), calls);
    if (!calls.isEmpty())
        QCOMPARE(h.events.lastRemoteHost, u"127.0.0.1"_s);
    // The password never reaches the log.
    QVERIFY(!h.events.logLines.join(u'\n').contains(u"secret"_s));
    QVERIFY(h.events.logLines.contains(u"PASS ***"_s) || calls.isEmpty());
}

void TestFtpServer::workflowRaisesChecksWithClientPaths() {
    EngineHarness h;
    QVERIFY(h.start());
    const ClientRun r = h.python(R"(
f = login()
print(f.mkd('docs'))
print(resp(f, 'CWD docs'))
f.storbinary('STOR a.txt', io.BytesIO(b'hello'))
print(sorted(f.nlst()))
print(f.rename('a.txt', 'b.txt'))
print(fetch(f, 'RETR b.txt'))
print(resp(f, 'SIZE b.txt'))
print(lines(f, 'LIST')[0].split()[-1])
print(f.delete('b.txt'))
print(resp(f, 'CDUP'))
print(f.rmd('docs'))
f.quit()
)");
    QCOMPARE(outputOf(r),
             QStringList({"/docs", "250 CWD command successful.", "['a.txt']",
                          "250 File/dir renamed to /docs/b.txt", "b'hello'", "213 5", "b.txt",
                          "250 delete command successful.", "250 CWD command successful.",
                          "250 RMD command successful.", ""}));
    QCOMPARE(h.events.calls,
             QStringList({"LoginRequest alice", "MakeDirCheck /docs", "ChangeDirCheck /docs",
                          "UploadCheck /docs/a.txt", "OtherNoticeB /docs/a.txt 5 1",
                          "RenameCheck /docs/a.txt -> /docs/b.txt", "DownloadCheck /docs/b.txt",
                          "OtherNoticeA /docs/b.txt 5", "DeleteCheck /docs/b.txt",
                          "ChangeDirCheck /", "RemoveDirCheck /docs"}));
    QVERIFY(!QFileInfo::exists(h.path("root/docs")));
    // The activity log tells commands, replies and transfer outcomes.
    QVERIFY(h.events.logLines.contains("Upload /docs/a.txt: 5 bytes, complete"));
    QVERIFY(h.events.logLines.contains("Download /docs/b.txt: 5 bytes, complete"));
    QVERIFY(h.events.logLines.contains("RNTO b.txt"));
    QVERIFY(h.events.logLines.contains("250 File/dir renamed to /docs/b.txt"));
    QTRY_COMPARE(h.events.closedCount, 1);
}

void TestFtpServer::deniedCheckChangesNothing_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("command");
    const QString tryIt = u"try: %1\nexcept ftplib.all_errors as e: print(e)"_s;
    const char* const rows[][3] = {
        {"cwd", "ChangeDirCheck", "print(resp(f,'CWD sub')); print(f.pwd())"},
        {"mkd", "MakeDirCheck", "print(resp(f,'MKD newdir'))"},
        {"rmd", "RemoveDirCheck", "print(resp(f,'RMD empty'))"},
        {"dele", "DeleteCheck", "print(resp(f,'DELE keep.txt'))"},
        {"rnto", "RenameCheck", "resp(f,'RNFR keep.txt'); print(resp(f,'RNTO moved.txt'))"},
        {"site", "OtherCheckA", "print(resp(f,'SITE CHMOD 777 keep.txt'))"},
        {"mfmt", "OtherCheckB", "print(resp(f,'MFMT 20000101000000 keep.txt'))"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString::fromLatin1(r[1]) << QString::fromLatin1(r[2]);
    const char* const transfers[][3] = {
        {"appe", "UploadCheck", "f.storbinary('APPE keep.txt', io.BytesIO(b'NEW'))"},
        {"stor new", "UploadCheck", "f.storbinary('STOR fresh.txt', io.BytesIO(b'NEW'))"},
        {"retr", "DownloadCheck", "fetch(f,'RETR keep.txt')"},
    };
    for (const auto& r : transfers)
        QTest::newRow(r[0]) << QString::fromLatin1(r[1]) << tryIt.arg(QLatin1String(r[2]));
    // A passive listener opened before the refused upload.
    QTest::newRow("stor") << u"UploadCheck"_s
                          << "f.sendcmd('TYPE I'); f.makepasv()\n" +
                                 tryIt.arg("f.storbinary('STOR keep.txt', io.BytesIO(b'NEW'))");
}

static QStringList snapshot(const QString& root) {
    QStringList out;
    QDir d(root);
    for (const QFileInfo& fi :
         d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        QFile f(fi.filePath());
        const QByteArray content = fi.isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : "dir";
        out << u"%1=%2@%3"_s.arg(fi.fileName(), QString::fromUtf8(content))
                   .arg(fi.lastModified().toSecsSinceEpoch());
    }
    return out;
}

void TestFtpServer::deniedCheckChangesNothing() {
    QFETCH(QString, event);
    QFETCH(QString, command);
    EngineHarness h;
    h.write("root/keep.txt", "KEEP");
    QDir().mkpath(h.path("root/sub"));
    QDir().mkpath(h.path("root/empty"));
    const QStringList before = snapshot(h.path("root"));
    h.events.denied << event;
    QVERIFY(h.start());
    const ClientRun r = h.python("f = login()\n" + command);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.startsWith("550 Access denied"), r.out.constData());
    QCOMPARE(snapshot(h.path("root")), before);
    QVERIFY(h.events.calls.filter(event).size() == 1);
    QVERIFY(h.events.calls.filter("OtherNotice").isEmpty());
}

void TestFtpServer::missingPathsAnswerNoSuchFile_data() {
    QTest::addColumn<QString>("command");
    for (const char* c : {"CWD nothere", "DELE nothere", "SIZE nothere", "MDTM nothere",
                          "RMD nothere", "RNFR nothere", "MLST nothere", "STAT nothere",
                          "RETR nothere", "MKD nothere/x", "STOR nothere/x", "LIST nothere"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TestFtpServer::missingPathsAnswerNoSuchFile() {
    QFETCH(QString, command);
    EngineHarness h;
    QVERIFY(h.start());
    const ClientRun r = h.python(u"f = login(); f.makepasv(); print(resp(f, '%1'))"_s.arg(command));
    const QString arg = command.section(u' ', 1);
    QCOMPARE(QString::fromUtf8(r.out).trimmed(), u"550 %1: No such file or directory."_s.arg(arg));
    QCOMPARE(h.events.calls, QStringList{"LoginRequest alice"});
}

void TestFtpServer::escapesStayInsideRoot_data() {
    QTest::addColumn<int>("resolveLinks");
    QTest::addColumn<QString>("command");
    QTest::newRow("dotdot")
        << 1 << "print(resp(f,'CWD ../../..')); print(f.pwd()); print(sorted(f.nlst()))";
    QTest::newRow("backslashes")
        << 1 << "print(resp(f,'CWD ..\\\\..\\\\')); print(f.pwd()); print(sorted(f.nlst()))";
    QTest::newRow("retr above")
        << 1 << "print(resp(f,'SIZE ../secret.txt')); print(resp(f,'SIZE /../../secret.txt'))";
    QTest::newRow("link out followed")
        << 1 << "print(resp(f,'SIZE outlink/secret.txt')); print(resp(f,'CWD outlink'))";
    QTest::newRow("link out unfollowed")
        << 0 << "print(resp(f,'SIZE outlink/secret.txt')); print(resp(f,'CWD outlink'))";
    QTest::newRow("link in unfollowed") << 0 << "print(resp(f,'SIZE inlink'))";
    QTest::newRow("link in followed") << 1 << "print(resp(f,'SIZE inlink'))";
}

void TestFtpServer::escapesStayInsideRoot() {
    QFETCH(int, resolveLinks);
    QFETCH(QString, command);
    EngineHarness h;
    h.write("secret.txt", "TOP SECRET");
    h.write("root/inside.txt", "in");
    QVERIFY(QFile::link(h.dir.path(), h.path("root/outlink")));
    QVERIFY(QFile::link(h.path("root/inside.txt"), h.path("root/inlink")));
    QVERIFY(h.start());
    h.server->setResolveLinks(resolveLinks);
    const ClientRun r =
        h.python("f = login()\n" + command + "\nprint(fetch(f, 'RETR inside.txt'))");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(!out.contains(u"213 10"_s), qPrintable(out)); // size of secret.txt
    QVERIFY(!out.contains(u"secret.txt'"_s));
    QVERIFY(!out.contains(h.dir.path()));
    if (QTest::currentDataTag() == QByteArrayView("link in followed"))
        QVERIFY2(out.startsWith(u"213 2"_s), qPrintable(out));
    if (QTest::currentDataTag() == QByteArrayView("dotdot"))
        QVERIFY2(out.contains(u"\n/\n"_s), qPrintable(out));
}

void TestFtpServer::virtualFolderListedAndServed() {
    EngineHarness h;
    QDir().mkpath(h.path("root/sub"));
    QDir().mkpath(h.path("elsewhere"));
    h.write("elsewhere/shared.txt", "shared!");
    h.events.virtualDirs = {{"media", "", h.path("elsewhere")},
                            {"deep", h.path("root/sub"), h.path("elsewhere")}};
    QVERIFY(h.start());
    const ClientRun r = h.python(R"(
f = login()
print([l.split()[0][0] + ' ' + l.split()[-1] for l in lines(f, 'LIST')])
print(fetch(f, 'RETR /media/shared.txt'))
f.storbinary('STOR /sub/deep/up.bin', io.BytesIO(b'UP'))
print(resp(f, 'CWD /sub/deep')); print(sorted(f.nlst()))
print(resp(f, 'RMD /media')); print(resp(f, 'RNFR /media'))
)");
    QCOMPARE(outputOf(r), QStringList({"['d media', 'd sub']", "b'shared!'",
                                       "250 CWD command successful.", "['shared.txt', 'up.bin']",
                                       "550 Access denied", "550 Access denied", ""}));
    QCOMPARE(h.read("elsewhere/up.bin"), QByteArray("UP"));
    QVERIFY(h.events.calls.contains("UploadCheck /sub/deep/up.bin"));
}

void TestFtpServer::machineListings() {
    EngineHarness h;
    h.write("root/d/f.txt", "12345");
    h.write("root/d/g.txt", "");
    h.write("root/d/h.bin", "");
    QVERIFY(h.start());
    h.server->setDataLingerTime(2); // finished data connections half-close first
    const ClientRun r = h.python(R"(
f = login()
print(resp(f, 'MLST d/f.txt').splitlines()[1].split(';modify=')[0])
print(resp(f, 'MLST d/f.txt').splitlines()[1].split(';perm=')[1])
print(lines(f, 'MLSD d')[0].startswith('type=file;size=5;modify='))
print(resp(f, 'MDTM d/f.txt')[:6], len(resp(f, 'MDTM d/f.txt')))
print(lines(f, 'LIST -la d')[0].split()[0][0], lines(f, 'NLST d/f.txt'))
print(f.nlst('d'), f.nlst('d/*.txt'), f.nlst('*.none'), [l.split()[-1] for l in lines(f, 'LIST d/f*')])
print(resp(f, 'STAT d').splitlines()[0], resp(f, 'STAT').splitlines()[-1])
)");
    QCOMPARE(
        outputOf(r),
        QStringList({" type=file;size=5", "radfw; /d/f.txt", "True", "213 20 18", "- ['d/f.txt']",
                     "['d/f.txt', 'd/g.txt', 'd/h.bin'] ['d/f.txt', 'd/g.txt'] [] ['f.txt']",
                     "213-Status of /d: 211 End of status", ""}));
}

void TestFtpServer::dataConnectionsOnlyReachTheClient() {
    EngineHarness h;
    h.write("root/a.txt", "active data");
    QVERIFY(h.start());
    EngineLimits limits;
    limits.dataConnectTimeoutMs = 500;
    h.server->setLimits(limits);
    const ClientRun r = h.python(R"(
f = login()
print(resp(f, 'PORT 192,0,2,7,200,10'))
print(resp(f, 'EPRT |1|127.0.0.2|40000|'))
print(resp(f, 'PORT 127,0,0,1,0,21'))
print(resp(f, 'EPRT |9|x|1|'))
print(resp(f, 'PORT 1,2,3'))
f.set_pasv(False)
print(fetch(f, 'RETR a.txt'))
# A stranger connecting to the passive port is turned away; the client is not.
f.voidcmd('TYPE I')
host, port = f.makepasv()
thief = socket.socket(); thief.bind(('127.0.0.2', 0)); thief.settimeout(5)
thief.connect((host, port)); print(thief.recv(10))
mine = socket.create_connection((host, port)); f.sendcmd('RETR a.txt')
print(mine.recv(100)); mine.close(); print(f.voidresp())
# A client that never opens its data connection gets 425.
f.sendcmd('PASV'); print(f.sendcmd('RETR a.txt')[:3]); print(f.getline().strip())
)");
    QCOMPARE(
        outputOf(r),
        QStringList({"500 Illegal PORT command.", "500 Illegal EPRT command.",
                     "500 Illegal PORT command.", "522 Network protocol not supported, use (1,2)",
                     "501 Syntax error in parameters", "b'active data'", "b''", "b'active data'",
                     "226 Transfer complete.", "150",
                     "425 Can't build data connection: Unknown connection.", ""}));
}

void TestFtpServer::restartBothWays() {
    EngineHarness h;
    h.write("root/r.bin", "0123456789");
    h.write("root/partial.bin", "abcdeXXXX");
    QVERIFY(h.start());
    const ClientRun r = h.python(R"(
f = login(); f.voidcmd('TYPE I')
buf = io.BytesIO(); f.retrbinary('RETR r.bin', buf.write, rest=4); print(buf.getvalue())
f.storbinary('STOR partial.bin', io.BytesIO(b'fgh'), rest=5)
f.storbinary('APPE partial.bin', io.BytesIO(b'ij'))
print(f.storbinary('STOU', io.BytesIO(b'unique')))
print(f.storbinary('STOU', io.BytesIO(b'again')))
print(resp(f, 'REST 99')); print(resp(f, 'REST x'))
try: fetch(f, 'RETR r.bin')
except ftplib.all_errors as e: print(e)
)");
    QCOMPARE(outputOf(r),
             QStringList({"b'456789'", "226 Transfer complete.", "226 Transfer complete.",
                          "350 Restarting at 99 - send STORE or RETRIEVE to initiate transfer",
                          "501 Syntax error in parameters",
                          "554 Restart offset 99 is beyond the end of the file.", ""}));
    QCOMPARE(h.read("root/partial.bin"), QByteArray("abcdefghij"));
    QCOMPARE(h.read("root/upload"), QByteArray("unique"));
    QCOMPARE(h.read("root/upload.1"), QByteArray("again"));
}

void TestFtpServer::abortStopsTransfer() {
    EngineHarness h;
    h.write("root/big.bin", QByteArray(48 * 1024 * 1024, 'z'));
    QVERIFY(h.start());
    const ClientRun r = h.python(R"(
f = login(); f.voidcmd('TYPE I')
conn = f.transfercmd('RETR big.bin')
conn.recv(65536)
f.putcmd('ABOR')
conn.close()
print(f.getline()); print(f.getline())
print(resp(f, 'NOOP'))
conn = f.transfercmd('STOR up.bin'); conn.sendall(b'u' * 100000)
f.putcmd('ABOR'); time.sleep(0.5); conn.close()
print(f.getline()); print(f.getline())
print(resp(f, 'ABOR'))
)");
    QCOMPARE(outputOf(r),
             QStringList({"426 Data connection closed. File transfer /big.bin aborted.",
                          "226 Aborted OK", "200 NOOP command successful",
                          "426 Data connection closed. File transfer /up.bin aborted.",
                          "226 Aborted OK", "226 Aborted OK", ""}));
    QVERIFY(h.events.calls.filter("OtherNoticeA").isEmpty());
    QVERIFY(h.events.calls.last().startsWith("OtherNoticeB /up.bin"));
    QVERIFY(h.events.calls.last().endsWith(" 0"));
}

void TestFtpServer::asciiModeConvertsLineEnds() {
    EngineHarness h;
    h.write("root/unix.txt", "one\ntwo\r\nthree\n");
    QVERIFY(h.start());
    const ClientRun r = h.python(R"(
f = login()
f.voidcmd('TYPE A')
c = f.transfercmd('RETR unix.txt'); got = b''
while True:
    b = c.recv(65536)
    if not b: break
    got += b
c.close(); f.voidresp(); print(repr(got))
conn = f.transfercmd('STOR dos.txt'); conn.sendall(b'a\r\nb\r\n\r\nc\rd\r'); conn.close(); f.voidresp()
f.voidcmd('TYPE I')
print(repr(fetch(f, 'RETR unix.txt')))
)");
    QCOMPARE(outputOf(r),
             QStringList({"b'one\\r\\ntwo\\r\\nthree\\r\\n'", "b'one\\ntwo\\r\\nthree\\n'", ""}));
    QCOMPARE(h.read("root/dos.txt"), QByteArray("a\nb\n\nc\rd\r"));
}

void TestFtpServer::failedWriteKeepsWhatArrived() {
    // A file size limit makes the disk refuse writes past 1 MiB, as a full
    // disk would.
    EngineHarness h;
    QVERIFY(h.start());
    h.server->setDebugMode(1);
    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1 << 20;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ClientRun r = h.python(R"(
f = login(); f.voidcmd('TYPE I')
try: print(f.storbinary('STOR big.bin', io.BytesIO(b'x' * 3000000)))
except ftplib.all_errors as e: print(e)
print(resp(f, 'NOOP'))
)");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("526 Transfer incomplete"), r.out.constData());
    QCOMPARE(h.read("root/big.bin").size(), 1 << 20);
    QVERIFY(h.events.calls.last().startsWith("OtherNoticeB /big.bin "));
    QVERIFY(h.events.calls.last().endsWith(" 0"));
    // Debug mode adds data-connection detail to the log.
    QVERIFY(!h.events.logLines.filter("passive data port").isEmpty());
}

void TestFtpServer::badInputGetsClearReplies() {
    EngineHarness h;
    QVERIFY(h.start());
    const ClientRun r = h.python(R"(
s = socket.create_connection(('127.0.0.1', PORT), timeout=10)
fh = s.makefile('rb')
def rd(): return fh.readline().decode('utf-8', 'replace').rstrip()
rd()
def send(b): s.sendall(b); print(rd())
send(b'USER alice\r\n'); send(b'PASS secret\r\n')
send(b'X' * 10000 + b'\r\n')
send(b'NOOP\r\n')
send(b'CWD a\x00b\r\n')
send(b'MKD \xc3\x28\r\n')
send(b'\r\n')
send(b'NO\x01OP\r\n')
send(b'\xff\xf4\xff\xf2NOOP\r\n')
send(b'MKD ' + 'è'.encode() + b'\r\n')
quiet = socket.create_connection(('127.0.0.1', PORT), timeout=10)
send(b'QUIT\r\n')
print(quiet.recv(100).decode().strip())
)");
    QCOMPARE(outputOf(r),
             QStringList({"331 Password required for alice.", "230 User alice logged in.",
                          "500 Command line too long.", "200 NOOP command successful",
                          "501 Syntax error in parameters", "501 Syntax error in parameters",
                          "500 '': command not understood.", "501 Syntax error in parameters",
                          "200 NOOP command successful", "257 \"/è\" directory created",
                          "221 Goodbye.", "220 Kestrova Simple FTP Server ready.", ""}));
    QVERIFY(QFileInfo(h.path("root/è")).isDir());
    QVERIFY(h.server->isListening());
}

void TestFtpServer::idleTimeoutCloses() {
    EngineHarness h;
    QVERIFY(h.start());
    h.server->setTimeout(1);
    const ClientRun r = h.python(R"(
s = socket.create_connection(('127.0.0.1', PORT), timeout=10)
t = time.time(); data = b''
while True:
    chunk = s.recv(1000)
    if not chunk: break
    data += chunk
print(data.decode().splitlines()[-1]); print(0.8 < time.time() - t < 5)
)");
    QCOMPARE(outputOf(r),
             QStringList({"421 Timeout (1 seconds): closing control connection.", "True", ""}));
    QTRY_COMPARE(h.events.closedCount, 1);
}

// Starts a python client holding `count` logged-in connections open and
// waits until they are all up; the caller ends it with kill().
static bool holdConnections(QProcess& client, quint16 port, int count) {
    client.start("python3",
                 {"-c", QStringLiteral("import ftplib,time\nfs=[]\nfor i in range(%2):\n"
                                       "    f=ftplib.FTP(); f.connect('127.0.0.1',%1,timeout=20)\n"
                                       "    f.login('alice','secret'); fs.append(f)\n"
                                       "print('ready',flush=True)\ntime.sleep(30)")
                            .arg(port)
                            .arg(count)});
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    while (!out.contains("ready") && !deadline.hasExpired() &&
           client.state() != QProcess::NotRunning) {
        QTest::qWait(10);
        out += client.readAllStandardOutput();
    }
    return out.contains("ready");
}

void TestFtpServer::connectionsTrackedAndClosedOnce() {
    EngineHarness h;
    QVERIFY(h.start());
    // A client that vanishes: both its connections end and are reported once.
    QProcess first;
    QVERIFY(holdConnections(first, h.port, 2));
    QCOMPARE(h.server->Connections().size(), 2);
    first.kill();
    first.waitForFinished(5000);
    QTRY_COMPARE(h.events.closedCount, 2);
    QCOMPARE(h.server->Connections().size(), 0);

    // Disconnect() from the program and StopListening() close the rest.
    QProcess second;
    QVERIFY(holdConnections(second, h.port, 3));
    const QList<ConnectionObject*> conns = h.server->Connections();
    QCOMPARE(conns.size(), 3);
    QCOMPARE(conns.first()->UserName(), u"alice"_s);
    QCOMPARE(conns.first()->RemoteHost(), u"127.0.0.1"_s);
    conns.first()->Disconnect();
    QTRY_COMPARE(h.events.closedCount, 3);
    QCOMPARE(h.server->Connections(), conns.mid(1)); // arrival order kept
    h.server->StopListening();
    QCOMPARE(h.events.closedCount, 5);
    QVERIFY(h.server->Connections().isEmpty());
    QVERIFY(!h.server->isListening());
    second.kill();
    second.waitForFinished(5000);
    QTest::qWait(50);
    QCOMPARE(h.events.closedCount, 5);
}

void TestFtpServer::curlAndLftpWork() {
    EngineHarness h;
    h.write("root/dir/hello.txt", "hello from the server\n");
    h.write("upload.src", "uploaded by curl");
    QVERIFY(h.start());
    const QString base = u"ftp://alice:secret@127.0.0.1:%PORT%/"_s;
    ClientRun r = h.program("curl", {"-s", "-S", "--max-time", "20", base + "dir/"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("hello.txt"), r.out.constData());
    r = h.program("curl", {"-s", "-S", "--max-time", "20", base + "dir/hello.txt"});
    QCOMPARE(r.out, QByteArray("hello from the server\n"));
    r = h.program(
        "curl", {"-s", "-S", "--max-time", "20", "-T", h.path("upload.src"), base + "dir/up.txt"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(h.read("root/dir/up.txt"), QByteArray("uploaded by curl"));
    r = h.program("curl", {"-s", "-S", "--max-time", "20", "--ftp-port", "127.0.0.1",
                           base + "dir/hello.txt"});
    QCOMPARE(r.out, QByteArray("hello from the server\n"));

    r = h.program("lftp", {"-c", QStringLiteral("set net:max-retries 1; set net:timeout 10; "
                                                "open -u alice,secret -p %PORT% 127.0.0.1; "
                                                "cd dir; get hello.txt -o %1; mkdir made; "
                                                "put %2 -o made/put.txt; ls made")
                                     .arg(h.path("got.txt"), h.path("upload.src"))});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(h.read("got.txt"), QByteArray("hello from the server\n"));
    QCOMPARE(h.read("root/dir/made/put.txt"), QByteArray("uploaded by curl"));
    QVERIFY(r.out.contains("put.txt"));
}

QTEST_GUILESS_MAIN(TestFtpServer)
#include "test_ftpserver.moc"
