#include "pdf/contentstate.h"

#include <QTest>

#include <string>

namespace {

struct TCounts
{
    int Unmatched = 0; // Q with no q before it
    int Open = 0; // q left open at the end
    int Marked = 0; // marked content left open
    bool InText = false;
};

std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// What the stamp is drawn between, for these counts.
std::pair<std::string, std::string> expected(const TCounts &counts)
{
    return {repeated("q\n", 1 + counts.Unmatched), "\n" + std::string(counts.InText ? "ET\n" : "")
                                                       + repeated("EMC\n", counts.Marked)
                                                       + repeated("Q\n", 1 + counts.Open)};
}

// The content written in pieces of these sizes, the last one what is left.
std::pair<std::string, std::string> counted(const QByteArray &content, const std::vector<qsizetype> &pieces)
{
    TContentState state;
    qsizetype at = 0;
    for (qsizetype size : pieces) {
        size = std::min(size, content.size() - at);
        state.write(reinterpret_cast<const unsigned char *>(content.constData() + at), size_t(size));
        at += size;
    }
    state.write(reinterpret_cast<const unsigned char *>(content.constData() + at), size_t(content.size() - at));
    state.finish();
    return {state.before(), state.after()};
}

} // namespace

Q_DECLARE_METATYPE(TCounts)

class TestContentState final : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
};

// Only operators count: the same letters in a string, a comment, a name, a
// longer word or an inline image's data do not. However the content comes
// in pieces (a stream's data arrives a buffer at a time, and a token may
// be cut anywhere), the counts are the same.
void TestContentState::counts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<TCounts>("counts");

    QTest::newRow("nothing") << QByteArray() << TCounts{};
    QTest::newRow("a q left open") << QByteArray("q q 1 0 0 1 5 5 cm Q") << TCounts{0, 1, 0, false};
    QTest::newRow("a Q too many") << QByteArray("Q Q q") << TCounts{2, 1, 0, false};
    QTest::newRow("text left open") << QByteArray("BT /F1 12 Tf (a) Tj") << TCounts{0, 0, 0, true};
    QTest::newRow("text closed") << QByteArray("BT ET BT ET") << TCounts{};
    QTest::newRow("marked content") << QByteArray("/OC /L BDC /P BMC EMC q") << TCounts{0, 1, 1, false};
    QTest::newRow("an EMC too many") << QByteArray("EMC EMC BMC") << TCounts{0, 0, 1, false};
    QTest::newRow("a string") << QByteArray("(q Q \\) q (nested (q)) BT) Q") << TCounts{1, 0, 0, false};
    QTest::newRow("an escape at the end of a string") << QByteArray("(\\\\) q") << TCounts{0, 1, 0, false};
    QTest::newRow("a comment") << QByteArray("% q q BT\rQ % q\nq") << TCounts{1, 1, 0, false};
    QTest::newRow("a hex string") << QByteArray("<71 51> q <7q") << TCounts{0, 1, 0, false};
    QTest::newRow("a dictionary") << QByteArray("/P <</MCID 0>> BDC Q") << TCounts{1, 0, 1, false};
    QTest::newRow("names") << QByteArray("/q /Q/BT q") << TCounts{0, 1, 0, false};
    QTest::newRow("longer words") << QByteArray("qq Qx BTX EMCX q") << TCounts{0, 1, 0, false};
    QTest::newRow("delimiters end words") << QByteArray("q(a)Q[q]q{Q}") << TCounts{0, 1, 0, false};
    QTest::newRow("NUL is white space") << QByteArray("q\0Q\0q", 5) << TCounts{0, 1, 0, false};
    QTest::newRow("an inline image") << QByteArray("BI /W 2 /H 1 /BPC 8 ID \x01Q q\x02 EI Q")
                                     << TCounts{1, 0, 0, false};
    QTest::newRow("an EI inside the image's data")
        << QByteArray("BI /W 4 /H 1 ID xEIx EI q") << TCounts{0, 1, 0, false};
    QTest::newRow("an EI followed by what is not content")
        << QByteArray("BI /W 9 /H 1 ID Q EI \x01\x02q\x03 EI BT") << TCounts{0, 0, 0, true};
    QTest::newRow("an image never ended") << QByteArray("q BI /W 9 ID Q Q Q") << TCounts{0, 1, 0, false};
}

void TestContentState::counts()
{
    QFETCH(QByteArray, content);
    QFETCH(TCounts, counts);
    const auto want = expected(counts);
    QCOMPARE(counted(content, {}), want);
    for (qsizetype size = 1; size <= 7; ++size) {
        const std::vector<qsizetype> pieces(size_t(content.size() / size + 1), size);
        QVERIFY2(counted(content, pieces) == want, qPrintable(QStringLiteral("pieces of %1").arg(size)));
    }
    for (qsizetype cut = 1; cut < content.size(); ++cut)
        QVERIFY2(counted(content, {cut}) == want, qPrintable(QStringLiteral("cut at %1").arg(cut)));
}

QTEST_GUILESS_MAIN(TestContentState)
#include "tst_contentstate.moc"
