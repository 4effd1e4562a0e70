#pragma once
// Size of the screen in pixels. The window backend sets it on every resize;
// headless runs keep 1280x720 unless a test sets another size.
namespace tr {

struct Screen {
    static int width();
    static int height();
    static void setSize(int w, int h);
};

} // namespace tr
