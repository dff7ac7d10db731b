// The SFTP wire format: packets split from a stream however the bytes
// arrive, each request type read into its fields, every truncation and
// every stray byte refused as an error value, the length limits, and
// replies written so a client reads back what was meant. OpenSSH public key
// lines: every accepted type gives the fingerprint ssh-keygen prints,
// comments keep their spaces, and each kind of wrong input (garbage, a private
// key, an old or short key, a type word that lies about the key) is refused
// with its own reason.

#include "sftp/PublicKeyLine.h"
#include "sftp/SftpPacket.h"
#include "tests/sftp/SftpTestPackets.h"
#include "tests/support/DataRow.h"
#include "tests/support/SampleKeys.h"

#include <QTest>

using namespace kv::sftp;
using namespace kv::testing;
using sftptest::payloadOf;
using sftptest::ReplyReader;

Q_DECLARE_METATYPE(kv::sftp::ParseError)

namespace {

QByteArray lengthPrefixed(const QByteArray& payload) {
    QByteArray b(4, '\0');
    qToBigEndian(quint32(payload.size()), b.data());
    return b + payload;
}

QByteArray openRequest() {
    const Attributes a{.flags =
                           Attributes::Permissions | Attributes::AccessModTime | Attributes::Size,
                       .size = 5,
                       .permissions = 0644,
                       .atime = 7,
                       .mtime = 8};
    PacketWriter w(Open);
    w.u32(42).string("dir/file").u32(OpenWrite | OpenCreate).attributes(a);
    return payloadOf(w);
}

} // namespace

class TestSftpPacket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framerSplitsPacketsHoweverBytesArrive_data() {
        QTest::addColumn<int>("chunk");
        for (int chunk : {1, 2, 3, 5, 9, 1000})
            QTest::addRow("chunks of %d", chunk) << chunk;
    }
    void framerSplitsPacketsHoweverBytesArrive() {
        QFETCH(int, chunk);
        const QList<QByteArray> sent = {"a", QByteArray(300, 'b'), "ccc", QByteArray(70000, 'd')};
        QByteArray stream;
        for (const QByteArray& p : sent)
            stream += lengthPrefixed(p);
        PacketFramer framer;
        QList<QByteArray> got;
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            framer.append(
                QByteArrayView(stream).sliced(i, qMin<qsizetype>(chunk, stream.size() - i)));
            // ready() says exactly whether next() has a packet to give.
            while (framer.ready()) {
                const auto p = framer.next();
                QVERIFY(p);
                got << *p;
            }
            QVERIFY(!framer.next());
        }
        QCOMPARE(got, sent);
        QVERIFY(!framer.failed());
        QCOMPARE(framer.buffered(), 0);
    }

    void framerRefusesImpossibleLengths_data() {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("fails");
        addRow("zero", 0u, true);
        addRow("one over the limit", kMaxPacketLength + 1, true);
        addRow("4 GiB", 0xFFFFFFFFu, true);
        addRow("the limit", kMaxPacketLength, false);
    }
    void framerRefusesImpossibleLengths() {
        QFETCH(quint32, length);
        QFETCH(bool, fails);
        QByteArray header(4, '\0');
        qToBigEndian(length, header.data());
        PacketFramer framer;
        framer.append(header);
        // A broken length is ready to be reported; a good one waits for its bytes.
        QCOMPARE(framer.ready(), fails);
        QVERIFY(!framer.next());
        QCOMPARE(framer.failed(), fails);
        QVERIFY(!framer.ready());
        if (fails) {
            // Nothing after a broken length is trusted or kept.
            framer.append(lengthPrefixed("x"));
            QVERIFY(!framer.next());
            QCOMPARE(framer.buffered(), 0);
        }
    }

    void requestsAreReadIntoTheirFields() {
        const ParsedRequest open = parseRequest(openRequest());
        QVERIFY(open.ok());
        const Request& o = open.request;
        QCOMPARE(
            std::tuple(o.type, o.id, o.path, o.openFlags),
            std::tuple(quint8(Open), 42u, QByteArray("dir/file"), quint32(OpenWrite | OpenCreate)));
        QCOMPARE(std::tuple(o.attrs.permissions, o.attrs.mtime, o.attrs.size),
                 std::tuple(0644u, 8u, quint64(5)));

        PacketWriter read(Read);
        read.u32(3).string("h1").u64(0x100000002ULL).u32(32768);
        const ParsedRequest r = parseRequest(payloadOf(read));
        QVERIFY(r.ok());
        QCOMPARE(r.request.offset, 0x100000002ULL);
        QCOMPARE(r.request.length, 32768u);

        PacketWriter ext(Extended);
        ext.u32(6).string("posix-rename@openssh.com").string("a").string("b");
        const ParsedRequest e = parseRequest(payloadOf(ext));
        QVERIFY(e.ok());
        QCOMPARE(e.request.extension, QByteArray("posix-rename@openssh.com"));
        QCOMPARE(e.request.path + e.request.path2, QByteArray("ab"));
    }

    void everyTruncationIsAnError() {
        const QByteArray whole = openRequest();
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const ParsedRequest p = parseRequest(QByteArrayView(whole).first(n));
            QVERIFY2(!p.ok(), qPrintable(QString::number(n)));
            QCOMPARE(p.error, ParseError::Truncated);
            // Once the id was complete, the answer can name it.
            QCOMPARE(p.id.has_value(), n >= 5);
        }
    }

    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<ParseError>("error");
        PacketWriter trailing(Write);
        trailing.u32(1).string("h").u64(0).string("data").u32(0).u32(0);
        addRow("bytes after the fields, ignored as OpenSSH does", payloadOf(trailing),
               ParseError::None);
        PacketWriter unknown(99);
        unknown.u32(1);
        addRow("unknown type", payloadOf(unknown), ParseError::UnknownType);
        PacketWriter longString(Stat);
        longString.u32(1).u32(0xFFFFFFF0u).string("x");
        addRow("string longer than the packet", payloadOf(longString), ParseError::Truncated);
        PacketWriter manyAttrs(Setstat);
        manyAttrs.u32(1).string("f").u32(Attributes::ExtendedPairs).u32(kMaxExtendedAttributes + 1);
        addRow("too many extended attributes", payloadOf(manyAttrs), ParseError::TooManyAttributes);
    }
    void malformedRequests() {
        QFETCH(QByteArray, payload);
        QFETCH(ParseError, error);
        QCOMPARE(parseRequest(payload).error, error);
    }

    void repliesReadBackAsWritten() {
        const Attributes a{.flags = Attributes::Size | Attributes::Permissions |
                                    Attributes::AccessModTime | Attributes::ExtendedPairs,
                           .size = 1ULL << 40,
                           .permissions = 0100644,
                           .atime = 1600000000,
                           .mtime = 1700000000};
        ReplyReader r(PacketWriter(AttrsReply).u32(9).attributes(a).finish());
        QCOMPARE(r.u8(), quint8(AttrsReply));
        QCOMPARE(r.u32(), 9u);
        const Attributes back = r.attributes();
        QVERIFY(r.ok && r.atEnd());
        // Extended pairs are never sent.
        QCOMPARE(std::tuple(back.flags, back.size, back.permissions, back.mtime, back.atime),
                 std::tuple(a.flags & ~quint32(Attributes::ExtendedPairs), a.size, a.permissions,
                            a.mtime, a.atime));

        ReplyReader s(statusPacket(7, NoSuchFile, "No such file"));
        // Braces read the fields in order.
        QCOMPARE((std::tuple{s.u8(), s.u32(), s.u32(), s.string(), s.string()}),
                 std::tuple(quint8(StatusReply), 7u, quint32(NoSuchFile),
                            QByteArray("No such file"), QByteArray()));
        QVERIFY(s.ok && s.atEnd());
    }

    void acceptedKeyLines_data() {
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
    void acceptedKeyLines() {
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

    void refusedKeyLines_data() {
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
    void refusedKeyLines() {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        const PublicKeyParse parsed = parsePublicKeyLine(line);
        QVERIFY(!parsed.key);
        QVERIFY2(parsed.error.contains(reason), qPrintable(parsed.error));
    }
};

QTEST_GUILESS_MAIN(TestSftpPacket)
#include "test_sftppacket.moc"
