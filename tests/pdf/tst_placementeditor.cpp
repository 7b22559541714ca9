/*
 * Drives a TPlacementEditor with short text scripts and compares the state it ends in: the stamps
 * in order, the selection, whether undo and redo are possible, and whether the document counts as
 * saved. run() turns a script into calls on the editor and shown() turns the resulting stamps back
 * into text, so a table row needs one line in and one line out. Every test builds its own editor
 * and calls Reset before anything else, since the page sizes and stamp side given there decide
 * where a stamp may lie. Two further tests cover the limit of the undo history and the Changed
 * signal.
 */
#include "pdf/placementeditor.h"

#include <QSignalSpy>
#include <QTest>

#include <array>

namespace {

// Four pages: portrait and landscape A4, a small square and one smaller
// than the stamp; the stamp is 10 mm square.
constexpr double kSide = 10;

// Scripts number these pages from 1. With a stamp of 10 mm the furthest corner on page 1 is
// 200,287, on page 2 it is 287,200, and on page 4 no position holds the whole stamp. The rows
// below depend on these limits.
std::vector<QSizeF> pages()
{
    return {QSizeF(210, 297), QSizeF(297, 210), QSizeF(100, 100), QSizeF(5, 5)};
}

// The corners as a script writes them.
constexpr std::array<std::pair<const char16_t *, TCorner>, 4> kCorners{{{u"tl", TCorner::TopLeft},
                                                                        {u"tr", TCorner::TopRight},
                                                                        {u"bl", TCorner::BottomLeft},
                                                                        {u"br", TCorner::BottomRight}}};

// Runs a script of edits separated by ";": add PAGE X Y (the centre),
// place PAGE X Y CORNER [PAGE X Y CORNER ...] (margins from a corner, all
// in one PlaceAll), move INDEX DX DY, drag INDEX X Y (the corner), enddrag,
// remove INDEX, clear, all INDEX, select INDEX, undo, redo, save, reset.
void run(TPlacementEditor &editor, const QString &script)
{
    // An empty script gives no steps at all. The space after a ";" does no harm, because the split
    // into words drops empty parts; a step of spaces alone would have no first word, so scripts do
    // not end in "; ".
    const QStringList steps = script.split(u';', Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
        // The chain below ends in QFAIL for an unknown verb. That records the failure and leaves
        // run() only: the calling test goes on to its own comparisons.
        const QString &verb = words.at(0);
        const auto number = [&words](qsizetype at) { return words.at(at).toDouble(); };
        const auto integer = [&words](qsizetype at) { return words.at(at).toInt(); };
        if (verb == u"add")
            editor.Add(integer(1), QPointF(number(2), number(3)));
        else if (verb == u"place") {
            std::vector<TStampPlacement> placements;
            // Takes four words at a time. "place 1 10 20 br 2 10 20 br" has nine words, so groups
            // start at 1 and 5 and the loop ends at 9. A group that is not complete is not placed.
            for (qsizetype at = 1; at + 3 < words.size(); at += 4) {
                TStampPlacement placement{integer(at), number(at + 1), number(at + 2)};
                for (const auto &[name, corner] : kCorners) {
                    if (words.at(at + 3) == QStringView(name))
                        placement.From = corner;
                }
                placements.push_back(placement);
            }
            // All groups go in with one call, which is what lets a single undo take them all back.
            editor.PlaceAll(placements);
        } else if (verb == u"move")
            editor.MoveBy(integer(1), number(2), number(3));
        else if (verb == u"drag")
            editor.DragTo(integer(1), QPointF(number(2), number(3)));
        else if (verb == u"enddrag")
            editor.EndDrag();
        else if (verb == u"remove")
            editor.Remove(integer(1));
        else if (verb == u"clear")
            editor.Clear();
        else if (verb == u"all")
            editor.CopyToAllPages(integer(1));
        else if (verb == u"select")
            editor.Select(integer(1));
        else if (verb == u"undo")
            editor.Undo();
        else if (verb == u"redo")
            editor.Redo();
        else if (verb == u"save")
            editor.SetClean();
        else if (verb == u"reset")
            editor.Reset(pages(), kSide);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
}

// "PAGE:X,Y" for each placement, in order, with "@CORNER" when measured
// from another corner than the top-left.
QString shown(const std::vector<TStampPlacement> &placements)
{
    QStringList parts;
    // The list's own order is kept, so comparing the text also checks that an undone removal puts
    // a stamp back at its old index.
    for (const TStampPlacement &placement : placements) {
        QString part = QStringLiteral("%1:%2,%3").arg(placement.Page).arg(placement.XMm).arg(placement.YMm);
        // A top-left stamp gets no suffix. That is how a row can tell whether a stamp still has
        // the margins it was placed with, "1:10,20@br", or was turned into a plain position by a
        // move, "1:191,265".
        for (const auto &[name, corner] : kCorners) {
            if (corner == placement.From && corner != TCorner::TopLeft)
                part += u'@' + QString::fromUtf16(name);
        }
        parts << part;
    }
    return parts.join(u' ');
}

} // namespace

class TestPlacementEditor final : public QObject
{
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void undoDepth();
    void everyChangeIsSignalled_data();
    void everyChangeIsSignalled();
};

void TestPlacementEditor::edits_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("placements");
    // Indices of stamps count from 0, unlike pages, and -1 means that none is selected.
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("canUndo");
    QTest::addColumn<bool>("canRedo");
    QTest::addColumn<bool>("clean");

    QTest::newRow("nothing yet") << "" << "" << -1 << false << false << true;
    // Add takes the centre and the list holds the corner: 50 - 5 and 60 - 5 give 45,55.
    QTest::newRow("add centres and selects") << "add 1 50 60" << "1:45,55" << 0 << true << false << false;
    // The corners would be -3,-2, then 204,291, then 291,-4. Each coordinate is held by itself
    // between 0 and the page's side less 10, which gives 0,0, then 200,287, then 287,0.
    QTest::newRow("add kept on the page")
        << "add 1 2 3; add 1 209 296; add 2 296 1" << "1:0,0 1:200,287 2:287,0" << 2 << true << false << false;
    // The upper limit would be 5 - 10 = -5 here, below the lower one; 0 wins, both for the add and
    // for the move.
    QTest::newRow("page smaller than the stamp")
        << "add 4 3 3; move 0 1 1" << "4:0,0" << 0 << true << false << false;
    // Every step names a page or an index that does not exist, or has nothing to act on. None may
    // leave an undo step behind or make the document count as changed.
    QTest::newRow("no page, no index: no step")
        << "add 5 50 50; add 0 50 50; move -1 1 1; move 0 1 1; drag 0 1 1; remove 0; all 0; clear; select 0"
        << "" << -1 << false << false << true;
    // The second stamp coordinate goes 55, 60, 59.5 while the first goes 45, 45.5.
    QTest::newRow("moves add up") << "add 1 50 60; move 0 0.5 0; move 0 0 5; move 0 0 -0.5" << "1:45.5,59.5" << 0
                                  << true << false << false;
    // The limit applies after each move and not to the sum: 5,5 goes to 0,0, and the next 300 mm
    // stop at 200.
    QTest::newRow("move kept on the page") << "add 1 10 10; move 0 -10 -10; move 0 300 0" << "1:200,0" << 0 << true
                                           << false << false;
    QTest::newRow("each move by keys is its own step")
        << "add 1 50 60; move 0 0.5 0; move 0 0.5 0; undo" << "1:45.5,55" << 0 << true << true << false;
    QTest::newRow("move selects what it moved")
        << "add 1 50 60; add 1 100 100; move 0 1 0" << "1:46,55 1:95,95" << 0 << true << false << false;

    // Drag gives the corner itself, so nothing is taken off for half the stamp, but the limits of
    // the page still hold.
    QTest::newRow("drag kept on the page") << "add 1 50 60; drag 0 -5 300" << "1:0,287" << 0 << true << false << false;
    QTest::newRow("one drag is one step")
        << "add 1 50 60; drag 0 60 60; drag 0 70 80; drag 0 75 85; enddrag; undo" << "1:45,55" << 0 << true << true
        << false;
    QTest::newRow("undo after a merged drag, then the add")
        << "add 1 50 60; drag 0 60 60; drag 0 70 80; enddrag; undo; undo" << "" << -1 << false << true << true;
    // Merging must keep the first start and the last end: undo goes back to 45,55 and redo
    // straight to 70,80, never to 60,60.
    QTest::newRow("redo of a merged drag goes to its end")
        << "add 1 50 60; drag 0 60 60; drag 0 70 80; enddrag; undo; redo" << "1:70,80" << 0 << true << false << false;
    QTest::newRow("two drags are two steps")
        << "add 1 50 60; drag 0 60 60; enddrag; drag 0 70 80; enddrag; undo" << "1:60,60" << 0 << true << true << false;
    QTest::newRow("a drag back to its start is still a step")
        << "add 1 50 60; drag 0 60 60; drag 0 45 55; enddrag; undo; undo" << "" << -1 << false << true << true;
    QTest::newRow("a drag does not merge with a move by keys")
        << "add 1 50 60; move 0 1 0; drag 0 60 60; undo" << "1:46,55" << 0 << true << true << false;
    // The undo takes back the drag of stamp 1 alone, and the selection returns to stamp 0, which
    // the drag before it had selected.
    QTest::newRow("a drag does not merge with another stamp's")
        << "add 1 50 60; add 1 100 100; drag 0 10 10; drag 1 20 20; undo" << "1:10,10 1:95,95" << 0 << true << true
        << false;
    // Had the second drag joined the saved step, undo would go past 60,60 to 45,55 and the saved
    // state could not be reached again.
    QTest::newRow("a drag does not merge into a saved step")
        << "add 1 50 60; drag 0 60 60; save; drag 0 70 80; undo" << "1:60,60" << 0 << true << true << true;

    QTest::newRow("a new edit clears redo")
        << "add 1 50 60; add 1 100 100; undo; move 0 1 0" << "1:46,55" << 0 << true << false << false;
    QTest::newRow("redo after undo") << "add 1 50 60; add 1 100 100; undo; undo; redo; redo" << "1:45,55 1:95,95" << 1
                                     << true << false << false;
    QTest::newRow("undo with nothing to undo") << "undo; redo; add 1 50 60; undo; undo" << "" << -1 << false << true
                                               << true;

    // The selection was on index 1, which becomes index 0 when the stamp before it goes. It is
    // dropped and does not follow its stamp.
    QTest::newRow("remove deselects") << "add 1 10 10; add 1 50 50; remove 0" << "1:45,45" << -1 << true << false
                                      << false;
    QTest::newRow("remove then undo restores order and selection")
        << "add 1 10 10; add 1 50 50; add 1 90 90; select 1; remove 1; undo" << "1:5,5 1:45,45 1:85,85" << 1 << true
        << true << false;
    QTest::newRow("remove, redo, undo") << "add 1 10 10; add 1 50 50; remove 0; undo; redo; undo"
                                        << "1:5,5 1:45,45" << 1 << true << true << false;
    QTest::newRow("clear") << "add 1 10 10; add 2 50 50; clear" << "" << -1 << true << false << false;
    QTest::newRow("clear then undo") << "add 1 10 10; add 2 50 50; select 0; clear; undo" << "1:5,5 2:45,45" << 0
                                     << true << true << false;

    // Undo restores the selection from just before the add, index 0, and not the last stamp left
    // in the list.
    QTest::newRow("undo brings the selection back")
        << "add 1 10 10; add 1 50 50; select 0; add 1 90 90; undo" << "1:5,5 1:45,45" << 0 << true << true << false;
    QTest::newRow("select is no edit") << "add 1 10 10; save; select 0; select -1" << "1:5,5" << -1 << true << false
                                       << true;
    QTest::newRow("select out of range selects none") << "add 1 10 10; select 1" << "1:5,5" << -1 << true << false
                                                      << false;

    // The copies start from 145,245 and each is held to its own page: page 2 is 210 mm high, so
    // 200; page 3 allows 90,90; page 4 only 0,0.
    QTest::newRow("copy to every page, kept on each")
        << "add 1 150 250; all 0" << "1:145,245 2:145,200 3:90,90 4:0,0" << 0 << true << false << false;
    QTest::newRow("copy skips a page that has it")
        << "add 1 50 50; add 2 50 50; all 0" << "1:45,45 2:45,45 3:45,45 4:0,0" << 1 << true << false << false;
    QTest::newRow("copy then undo") << "add 1 50 50; add 2 50 50; all 1; undo" << "1:45,45 2:45,45" << 1 << true
                                    << true << false;
    // The second copy finds its stamp on every page and adds nothing. The undo takes back that
    // empty step, so the copies of the first one stay.
    QTest::newRow("copy with nothing to copy is still a step")
        << "add 1 50 50; all 0; all 0; undo" << "1:45,45 2:45,45 3:45,45 4:0,0" << 0 << true << true << false;

    // A rule's stamps come as worked out on the document, margins from their
    // corner, and stay so until the mouse or the keys move them.
    QTest::newRow("placed from a corner, as given") << "place 1 10 20 br 2 10 20 br"
                                                    << "1:10,20@br 2:10,20@br" << -1 << true << false << false;
    // PlaceAll neither holds stamps to the page nor selects them, hence the -3 in the result and
    // the -1 after it.
    QTest::newRow("placed partly off the page, not moved in") << "place 3 95 -3 tr 4 1 1 bl"
                                                              << "3:95,-3@tr 4:1,1@bl" << -1 << true << false << false;
    // The second place repeats an existing stamp twice and adds only the one on page 2. After two
    // undos and one redo just the first step is in effect.
    QTest::newRow("placed where one is, no second")
        << "place 1 10 20 br; place 1 10 20 br 1 10 20 br 2 10 20 br; undo; undo; redo"
        << "1:10,20@br" << -1 << true << true << false;
    QTest::newRow("placed on no page: no step") << "place 5 10 10 tl 0 1 1 tr"
                                                << "" << -1 << false << false << true;
    QTest::newRow("placed, one step back") << "place 1 10 20 br 2 10 20 tl; undo"
                                           << "" << -1 << false << true << true;
    // From the bottom right corner, 10 and 20 mm in, the stamp's own corner is at 210 - 10 - 10 =
    // 190 and 297 - 20 - 10 = 267. The move makes that 191,265, measured from the top-left from
    // then on.
    QTest::newRow("a move from a corner moves as shown") << "place 1 10 20 br; move 0 1 -2"
                                                         << "1:191,265" << 0 << true << false << false;
    QTest::newRow("a move from a corner kept on the page") << "place 1 10 20 br; move 0 50 0"
                                                           << "1:200,267" << 0 << true << false << false;
    QTest::newRow("a drag from a corner") << "place 1 10 20 br; drag 0 60 60"
                                          << "1:60,60" << 0 << true << false << false;
    // On page 3 the margins leave 80,70, which fits, so they are kept. Page 4 has no room for
    // them, and the copy there becomes a plain 0,0.
    QTest::newRow("copy from a corner keeps its margins, kept on a page too small")
        << "place 1 10 20 br; all 0"
        << "1:10,20@br 2:10,20@br 3:10,20@br 4:0,0" << -1 << true << false << false;

    QTest::newRow("saved") << "add 1 50 50; save" << "1:45,45" << 0 << true << false << true;
    // The saved state lies one step ahead after the undo, so the document counts as changed even
    // though it is empty again.
    QTest::newRow("saved, then undone") << "add 1 50 50; save; undo" << "" << -1 << false << true << false;
    QTest::newRow("saved, undone and redone") << "add 1 50 50; save; undo; redo" << "1:45,45" << 0 << true << false
                                              << true;
    QTest::newRow("undone back to the start") << "add 1 50 50; move 0 1 1; undo; undo" << "" << -1 << false << true
                                              << true;
    // Reset drops the stamps, the selection and the history in both directions, and the new state
    // counts as saved.
    QTest::newRow("a new document forgets") << "add 1 50 50; add 2 1 1; reset" << "" << -1 << false << false << true;
}

void TestPlacementEditor::edits()
{
    QFETCH(QString, script);
    QFETCH(QString, placements);
    QFETCH(int, selected);
    QFETCH(bool, canUndo);
    QFETCH(bool, canRedo);
    QFETCH(bool, clean);

    TPlacementEditor editor;
    // Called before the script, so a "reset" step inside a script is a second one on an editor
    // already in use.
    editor.Reset(pages(), kSide);
    run(editor, script);
    QCOMPARE(shown(editor.Placements()), placements);
    QCOMPARE(editor.Selected(), selected);
    QCOMPARE(editor.CanUndo(), canUndo);
    QCOMPARE(editor.CanRedo(), canRedo);
    QCOMPARE(editor.IsClean(), clean);
}

// The oldest steps are forgotten, the newest kept.
void TestPlacementEditor::undoDepth()
{
    TPlacementEditor editor;
    editor.Reset(pages(), kSide);
    const int extra = 5;
    // Goes five steps past the limit. The stamps lie half a millimetre apart, so the ones that
    // remain can be told by their position.
    for (int i = 0; i < TPlacementEditor::UndoDepth + extra; ++i)
        editor.Add(1, QPointF(20 + i * 0.5, 50));
    while (editor.CanUndo())
        editor.Undo();
    QCOMPARE(editor.Placements().size(), size_t(extra));
    // The adds with i from 0 to 4 can no longer be undone. The last of them has its centre at 20 +
    // 4 * 0.5 = 22 and so its corner at 17.
    QCOMPARE(editor.Placements().back().XMm, 20 + (extra - 1) * 0.5 - kSide / 2);
    // The state the document started in is no longer within reach of undo, so running out of steps
    // must not be taken for being back at it.
    QVERIFY(!editor.IsClean());
}

// A view redraws on Changed alone, so every change of placements or
// selection must say so.
void TestPlacementEditor::everyChangeIsSignalled_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("selected");

    QTest::newRow("add") << "" << "add 1 50 50" << "1:45,45" << 0;
    QTest::newRow("move") << "add 1 50 50" << "move 0 1 0" << "1:46,45" << 0;
    QTest::newRow("drag") << "add 1 50 50" << "drag 0 1 2" << "1:1,2" << 0;
    QTest::newRow("remove") << "add 1 50 50" << "remove 0" << "" << -1;
    QTest::newRow("clear") << "add 1 50 50" << "clear" << "" << -1;
    // Three stamps are added, yet one signal is expected: it tells of the whole edit and not of
    // each stamp.
    QTest::newRow("all") << "add 1 50 50" << "all 0" << "1:45,45 2:45,45 3:45,45 4:0,0" << 0;
    QTest::newRow("select") << "add 1 50 50; add 1 90 90" << "select 0" << "1:45,45 1:85,85" << 0;
    QTest::newRow("undo") << "add 1 50 50" << "undo" << "" << -1;
    QTest::newRow("redo") << "add 1 50 50; undo" << "redo" << "1:45,45" << 0;
    QTest::newRow("reset") << "add 1 50 50" << "reset" << "" << -1;
}

void TestPlacementEditor::everyChangeIsSignalled()
{
    QFETCH(QString, before);
    QFETCH(QString, step);
    QFETCH(QString, after);
    QFETCH(int, selected);

    TPlacementEditor editor;
    editor.Reset(pages(), kSide);
    run(editor, before);
    // The spy is set up after the preparing steps, so their signals are not counted. Exactly one
    // is asked for: none would leave a view stale, and two would mean a change told in halves.
    QSignalSpy changed(&editor, &TPlacementEditor::Changed);
    run(editor, step);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(shown(editor.Placements()), after);
    QCOMPARE(editor.Selected(), selected);
}

// The editor is tested without a window or any drawing, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestPlacementEditor)
#include "tst_placementeditor.moc"
