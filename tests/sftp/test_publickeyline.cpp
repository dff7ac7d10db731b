// Reading an OpenSSH public key line: every accepted type gives the
// fingerprint ssh-keygen prints, comments keep their spaces, and each kind of
// wrong input (garbage, a private key, an old or short key, a type word that
// lies about the key) is refused with its own reason.

#include "sftp/PublicKeyLine.h"
#include "tests/support/DataRow.h"
#include "tests/support/SampleKeys.h"

#include <QTest>

using namespace kv::sftp;
using namespace kv::testing;

class TestPublicKeyLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptedLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("comment");
        addRow("ed25519", kEd25519Line, "ssh-ed25519", kEd25519Fingerprint, "user@host ed25519");
        addRow("ecdsa 256", kEcdsa256Line, "ecdsa-sha2-nistp256", kEcdsa256Fingerprint,
               "user@host ecdsab256");
        addRow("ecdsa 384", kEcdsa384Line, "ecdsa-sha2-nistp384", kEcdsa384Fingerprint,
               "user@host ecdsab384");
        addRow("ecdsa 521", kEcdsa521Line, "ecdsa-sha2-nistp521", kEcdsa521Fingerprint,
               "user@host ecdsab521");
        addRow("rsa 2048", kRsa2048Line, "ssh-rsa", kRsa2048Fingerprint, "user@host rsab2048");
        const QString ed = QString::fromLatin1(kEd25519Line).section(u' ', 0, 1);
        addRow("no comment", ed, "ssh-ed25519", kEd25519Fingerprint, "");
        addRow("tabs, newline, spaces inside the comment",
               QStringLiteral("  ") + ed.section(u' ', 0, 0) + u'\t' + ed.section(u' ', 1, 1) +
                   QStringLiteral("  Mario  Rossi (ufficio)\n"),
               "ssh-ed25519", kEd25519Fingerprint, "Mario  Rossi (ufficio)");
    }
    void acceptedLines() {
        QFETCH(QString, line);
        QFETCH(QString, type);
        QFETCH(QString, fingerprint);
        QFETCH(QString, comment);
        const PublicKeyParse parsed = parsePublicKeyLine(line);
        QVERIFY2(parsed.key, qPrintable(parsed.error));
        QCOMPARE(std::tuple(parsed.key->type, parsed.key->fingerprint, parsed.key->comment),
                 std::tuple(type, fingerprint, comment));
        // The stored blob is the line's own key.
        QCOMPARE(parsed.key->base64, line.trimmed().split(QRegularExpression("\\s+")).at(1));
    }

    void refusedLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason"); // a word the Italian reason must hold
        const QString ed = QString::fromLatin1(kEd25519Line);
        const QString edBlob = ed.section(u' ', 1, 1);
        addRow("empty", "  \n", "Nessuna chiave");
        addRow("garbage", "hello world", "non accettato");
        addRow("type only", "ssh-ed25519", "servono il tipo e la chiave");
        addRow("not base64", "ssh-ed25519 !!!notbase64!!!", "non è leggibile");
        addRow("base64 of nothing useful", "ssh-ed25519 aGVsbG8gd29ybGQ=", "non è leggibile");
        addRow("truncated blob", "ssh-ed25519 " + edBlob.left(30), "non è leggibile");
        addRow("private key pasted",
               "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
               "-----END OPENSSH PRIVATE KEY-----",
               "chiave privata");
        addRow("dsa", kDsaLine, "DSA");
        addRow("rsa 1024", kRsa1024Line, "1024 bit");
        addRow("type word lies", "ecdsa-sha2-nistp256 " + edBlob, "non è leggibile");
        addRow("ecdsa curve lies",
               "ecdsa-sha2-nistp384 " + QString::fromLatin1(kEcdsa256Line).section(u' ', 1, 1),
               "nistp256");
        addRow("certificate", "ssh-ed25519-cert-v01@openssh.com " + edBlob, "non accettato");
        addRow("two keys", ed + "\n" + QString::fromLatin1(kEcdsa256Line), "più righe");
        addRow("authorized_keys options", "from=\"10.0.0.1\" " + ed, "non accettato");
    }
    void refusedLines() {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        const PublicKeyParse parsed = parsePublicKeyLine(line);
        QVERIFY(!parsed.key);
        QVERIFY2(parsed.error.contains(reason), qPrintable(parsed.error));
    }
};

QTEST_GUILESS_MAIN(TestPublicKeyLine)
#include "test_publickeyline.moc"
