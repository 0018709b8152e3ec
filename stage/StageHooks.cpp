#include "stage/StageViewController.h"

// Entry points that the menus fill in. Until then a right click shows no menu.

void StageViewController::showContextMenu(QPoint) {}
