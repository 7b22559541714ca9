#pragma once

class QImage;

// Replaces the whole clipboard content with one pixel-exact copy of image.
// Throws TAppError ("クリップボード %s を開けません") when the clipboard is unavailable.
void ClipboardAssignImage(const QImage &image);
