// The X11-only calls of the GTK backend, in a file of their own: Xlib's headers define macros
// (Bool, None, Status ...) that clash with ordinary names elsewhere.
#include <gdk/gdkx.h>

#include <bit>

namespace orn {

void ForceUnitWindowScale() {
  GdkDisplay* D = gdk_display_get_default();
  if (D != nullptr && GDK_IS_X11_DISPLAY(D)) gdk_x11_display_set_window_scale(D, 1);
}

// Sends the rectangle X, Y, W, H of an image of 0x00RRGGBB words (Width x Height, Stride bytes
// a row) to the same place of Window with one XPutImage, without a drawing cycle of GTK and
// without touching any other pixel. False when the window is no X window of 24-bit true
// colour, whose pixels are exactly those words.
bool PutWindowPixels(GdkWindow* Window, unsigned char* Data, int Width, int Height, int Stride,
                     int X, int Y, int W, int H) {
  if (Window == nullptr || !GDK_IS_X11_WINDOW(Window)) return false;
  GdkVisual* GV = gdk_window_get_visual(Window);
  Visual* V = GDK_VISUAL_XVISUAL(GV);
  if (gdk_visual_get_depth(GV) != 24 || V->red_mask != 0xFF0000 || V->green_mask != 0xFF00 ||
      V->blue_mask != 0xFF)
    return false;
  Display* Dpy = GDK_WINDOW_XDISPLAY(Window);
  XImage* Image =
      XCreateImage(Dpy, V, 24, ZPixmap, 0, reinterpret_cast<char*>(Data),
                   static_cast<unsigned>(Width), static_cast<unsigned>(Height), 32, Stride);
  if (Image == nullptr) return false;
  // The words are in this machine's byte order; Xlib reorders them for the server if needed.
  Image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  // One graphics context for every window of the default depth (the only one taken here).
  static GC Gc = nullptr;
  if (Gc == nullptr) Gc = XCreateGC(Dpy, GDK_WINDOW_XID(Window), 0, nullptr);
  XPutImage(Dpy, GDK_WINDOW_XID(Window), Gc, Image, X, Y, X, Y, static_cast<unsigned>(W),
            static_cast<unsigned>(H));
  Image->data = nullptr;  // not Xlib's to free
  XDestroyImage(Image);
  XFlush(Dpy);
  return true;
}

}  // namespace orn
