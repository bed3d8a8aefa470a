// Photographs KWin's screen into a PNG through KWin's own screenshot interface (the one its
// screenshot tool uses), for the KDE desktop tests: KWin offers no other way to a client.
//   kwin_shot OUT.png
#include <cairo.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: kwin_shot OUT.png\n", stderr);
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "kwin_shot: %s\n", error->message);
    return 1;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipeFds[1], 1);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
      g_variant_new("(a{sv}h)", &options, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, fds, nullptr, nullptr, &error);
  g_object_unref(fds);
  if (!reply) {
    std::fprintf(stderr, "kwin_shot: %s\n", error->message);
    return 1;
  }
  GVariant* results = g_variant_get_child_value(reply, 0);
  guint width = 0, height = 0, stride = 0;
  g_variant_lookup(results, "width", "u", &width);
  g_variant_lookup(results, "height", "u", &height);
  g_variant_lookup(results, "stride", "u", &stride);
  // 32-bit pixels, blue first in memory (QImage's ARGB32 kinds): cairo's own order.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height);
  std::size_t got = 0;
  while (got < pixels.size()) {
    ssize_t n = read(pipeFds[0], pixels.data() + got, pixels.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (width == 0 || got < pixels.size()) {
    std::fputs("kwin_shot: no picture came\n", stderr);
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
  cairo_surface_flush(surface);
  unsigned char* to = cairo_image_surface_get_data(surface);
  int toStride = cairo_image_surface_get_stride(surface);
  for (guint y = 0; y < height; ++y)
    std::copy_n(pixels.data() + static_cast<std::size_t>(y) * stride, width * 4, to + static_cast<std::size_t>(y) * toStride);
  cairo_surface_mark_dirty(surface);
  bool ok = cairo_surface_write_to_png(surface, argv[1]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}
