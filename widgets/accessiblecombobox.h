#pragma once

// Makes screen readers name the window's drop-down lists by their accessible
// names. On Linux Qt gives a combo box's current text as its name (it
// expects a label relation to name it), and these lists have no label of
// their own. Idempotent; call after the application object exists.
void InstallAccessibleComboBoxes();
