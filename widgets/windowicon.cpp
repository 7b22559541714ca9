/*
 * A filter on the application object waits for a top-level widget's paint event, then removes
 * itself and queues the icon load on the event loop.
 */
#include "widgets/windowicon.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>

namespace {

class TIconOnFirstPaint final : public QObject
{
public:
    explicit TIconOnFirstPaint(QString fileName) : m_fileName(std::move(fileName)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            // Removed first, so a later paint cannot queue the icon again.
            QCoreApplication::instance()->removeEventFilter(this);
            // After this paint has reached the screen, not inside it.
            const QString fileName = m_fileName;
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [fileName] { QApplication::setWindowIcon(QIcon(fileName)); });
            // Deferred because this object's own filter is still running; the lambda holds a copy
            // of the name for the same reason.
            deleteLater();
        }
        // Nothing is consumed, so the paint still reaches its window.
        return false;
    }

private:
    QString m_fileName;
};

} // namespace

void SetWindowIconAfterFirstPaint(const QString &fileName)
{
    // The application object must already exist; the filter has no parent and deletes itself after
    // firing.
    QCoreApplication::instance()->installEventFilter(new TIconOnFirstPaint(fileName));
}
