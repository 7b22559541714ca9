#pragma once

#include <QTabWidget>

// Tabbed pages whose tabs and page area keep their pixel sizes at any text
// scaling: the pages' contents are placed in pixels, and a tab bar that grew
// with the screen's dots per inch would push them down and cut them off.
// Each page is the control less 4 pixels at either side and 3 at the
// bottom, below the tabs (tabs on top only).
class TPageControl final : public QTabWidget
{
    Q_OBJECT

public:
    explicit TPageControl(QWidget *parent = nullptr);
};
