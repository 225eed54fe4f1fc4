/*
 * Feeds hand-written Annex B byte streams to H264AnnexB::parseSinglePass and compares the result
 * with the expected SPS, PPS, keyframe flag and sample. In the sample, start codes give way to
 * four-byte big-endian lengths. Qt Test runs vectors() once per row of vectors_data(), and the
 * columns are fetched by name, so the two must change together.
 */
#include "cast/H264AnnexB.h"

#include <QTest>

namespace {
QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}
} // namespace

class TestAnnexB : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data();
    void vectors();
};

// Columns: input, expected sps / pps ("-" = absent), keyframe, expected sample.
void TestAnnexB::vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("sps");
    QTest::addColumn<QByteArray>("pps");
    QTest::addColumn<bool>("keyframe");
    QTest::addColumn<QByteArray>("avcc");
    // Differs from an empty array, so a set that is present but empty would not pass as absent.
    const QByteArray none("-");

    QTest::newRow("empty") << QByteArray() << none << none << false << QByteArray();
    QTest::newRow("one byte") << hex("00") << none << none << false << QByteArray();
    QTest::newRow("three bytes, a start code") << hex("000001") << none << none << false << QByteArray();
    QTest::newRow("ten bytes, no start code")
        << hex("0102030405060708090a") << none << none << false << QByteArray();
    QTest::newRow("start code with nothing behind")
        << hex("00000001") << none << none << false << QByteArray();

    // The low five bits of the first byte give the unit type: 0x67 is 7, 0x68 is 8, 0x65 is 5.
    // Both code lengths yield a four-byte length field.
    QTest::newRow("sps pps idr, 3- and 4-byte codes mixed")
        << hex("00000001 67aabb 00000001 68cc 000001 6511223344") << hex("67aabb") << hex("68cc") << true
        << hex("00000003 67aabb 00000002 68cc 00000005 6511223344");
    QTest::newRow("access unit delimiter dropped")
        << hex("00000001 09f0 00000001 4101020304") << none << none << false << hex("00000005 4101020304");
    // 0x25 & 0x1f is 5, an IDR slice, just as for 0x65.
    QTest::newRow("nal_ref_idc ignored: 0x25")
        << hex("000001 25aabbccdd") << none << none << true << hex("00000005 25aabbccdd");
    QTest::newRow("nal_ref_idc ignored: 0x45")
        << hex("000001 45aabbccdd") << none << none << true << hex("00000005 45aabbccdd");
    QTest::newRow("garbage before first start code")
        << hex("ffee01 00000001 6588") << none << none << true << hex("00000002 6588");
    // The 00 00 01 right after the one header byte counts as payload, giving length 4, not 1.
    QTest::newRow("short unit swallows a start code")
        << hex("000001 65000001") << none << none << true << hex("00000004 65000001");
    QTest::newRow("start code in the last three bytes stays in the unit")
        << hex("000001 41aabbcc 000001") << none << none << false << hex("00000007 41aabbcc000001");
    QTest::newRow("trailing zeros stay in the last unit")
        << hex("000001 41aabbcc 0000") << none << none << false << hex("00000006 41aabbcc0000");
    // The last four bytes form the start code; the first zero stays with 41 aa bb, making 4 bytes.
    QTest::newRow("00 00 00 00 01 leaves one zero behind")
        << hex("000001 41aabb 0000000001 4199") << none << none << false
        << hex("00000004 41aabb00 00000002 4199");
    QTest::newRow("second sps wins, both kept in the sample")
        << hex("00000001 6701 00000001 6702 00000001 6803") << hex("6702") << hex("6803") << false
        << hex("00000002 6701 00000002 6702 00000002 6803");
    QTest::newRow("sei and non-idr slice pass through")
        << hex("000001 06050401 000001 41e0ff10") << none << none << false
        << hex("00000004 06050401 00000004 41e0ff10");
}

void TestAnnexB::vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, sps);
    QFETCH(QByteArray, pps);
    QFETCH(bool, keyframe);
    QFETCH(QByteArray, avcc);

    const H264AnnexB::ParsedFrame f = H264AnnexB::parseSinglePass(input);
    QCOMPARE(f.sps.has_value(), sps != "-");
    if (f.sps)
        QCOMPARE(*f.sps, sps);
    QCOMPARE(f.pps.has_value(), pps != "-");
    if (f.pps)
        QCOMPARE(*f.pps, pps);
    QCOMPARE(f.keyframe, keyframe);
    // Compared as hex text so that a mismatch prints readable bytes.
    QCOMPARE(f.avcc.toHex(' '), avcc.toHex(' '));
}

QTEST_GUILESS_MAIN(TestAnnexB)
#include "tst_annexb.moc"
