// A program of the desktop that follows its proxy settings the way GLib programs do, through
// GLib's default proxy resolver (glib-networking reads the desktop's settings): it prints the
// proxies the resolver gives for a URL, one a line, then connects to the URL's host through
// them, so that a proxy in the list sees the request. Exit status 0 when the resolver answered.
#include <gio/gio.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  std::fprintf(stderr, "resolver: %s\n", G_OBJECT_TYPE_NAME(resolver));
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, argv[1], nullptr, &error);
  if (proxies == nullptr) {
    std::fprintf(stderr, "no answer: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  for (gchar** proxy = proxies; *proxy != nullptr; ++proxy) std::printf("%s\n", *proxy);
  std::fflush(stdout);
  g_strfreev(proxies);

  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 10);
  GSocketConnection* connection = g_socket_client_connect_to_uri(client, argv[1], 80, nullptr, &error);
  if (connection != nullptr) {
    g_object_unref(connection);
  } else {
    std::fprintf(stderr, "connect: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(client);
  return 0;
}
