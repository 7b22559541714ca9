#include "widgets/pagecontrol.h"

#include <QProxyStyle>
#include <QStyleOption>
#include <QTabBar>

namespace {

// The desktop style scales a tab's padding and the tab bar's overlap with
// the screen's dots per inch; here they are taken back to their size at 96
// dots per inch, which the layout was drawn for. Everything else is the
// style's own.
class TPageControlStyle final : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_TabBarTabHSpace:
        case PM_TabBarTabVSpace:
        case PM_TabBarBaseOverlap:
        case PM_TabBarBaseHeight:
        case PM_TabBarTabShiftHorizontal:
        case PM_TabBarTabShiftVertical:
        case PM_TabBarTabOverlap:
            break;
        default:
            return value;
        }
        // The style scales by the dots per inch of the option's font, or of
        // the screen when there is no option.
        qreal dpi = option ? option->fontMetrics.fontDpi() : (widget ? widget->logicalDpiY() : 96);
        if (dpi <= 0)
            dpi = 96;
        return qRound(value * 96 / dpi);
    }

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        if (element != SE_TabWidgetTabContents)
            return QProxyStyle::subElementRect(element, option, widget);
        const QRect pane = QProxyStyle::subElementRect(SE_TabWidgetTabPane, option, widget);
        return pane.adjusted(4, 2, -4, -3);
    }
};

} // namespace

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    auto *style = new TPageControlStyle;
    style->setParent(this);
    setStyle(style);
    tabBar()->setStyle(style);
}
