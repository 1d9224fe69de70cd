#include "platform/desktopproxy/GnomeProxy.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/Text.h"
#include "platform/base/XdgDirs.h"

namespace cl::platform::desktopproxy {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
// The keys we write, as "child/key" ("" child: the schema itself). Only these are
// saved and restored; the user's other proxy keys are never touched.
struct Key {
    const char* child;
    const char* key;
};
constexpr Key kKeys[] = {{"", "mode"},     {"", "ignore-hosts"}, {"http", "host"},
                         {"http", "port"}, {"https", "host"},    {"https", "port"}};

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;
using BackendPtr = std::unique_ptr<GSettingsBackend, Unref>;
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

bool sessionBusAround() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    const auto rt = xdgRuntimeDir();
    return rt && g_file_test((*rt + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

// The backend GSettings would pick. The keyfile backend is made here with the file GLib
// names, from the folder the environment gives now: GLib keeps the first one it saw for
// the whole process, and this layer reads its folders at each use. The memory backend keeps
// nothing, and dconf without a session bus loses every write: neither counts.
BackendPtr backend() {
    const char* chosen = std::getenv("GSETTINGS_BACKEND");
    if (chosen && std::strcmp(chosen, "keyfile") == 0) {
        const std::string file = xdgConfigHome() + "/glib-2.0/settings/keyfile";
        return BackendPtr(g_keyfile_settings_backend_new(file.c_str(), "/", nullptr));
    }
    BackendPtr b(g_settings_backend_get_default());
    const std::string type = G_OBJECT_TYPE_NAME(b.get());
    if (type.find("Memory") != std::string::npos) return nullptr;
    if (type.find("DConf") != std::string::npos && !sessionBusAround()) return nullptr;
    return b;
}

GSettingsSchema* lookupSchema() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
}

// The schema's settings and its http and https children, on one backend.
class Proxy {
  public:
    Proxy() {
        GSettingsSchema* schema = lookupSchema();
        if (!schema) return;
        if (auto b = backend()) {
            root_.reset(g_settings_new_full(schema, b.get(), nullptr));
            http_.reset(g_settings_get_child(root_.get(), "http"));
            https_.reset(g_settings_get_child(root_.get(), "https"));
        }
        g_settings_schema_unref(schema);
    }
    explicit operator bool() const { return root_ && http_ && https_; }
    GSettings* of(const char* child) const {
        if (!std::strcmp(child, "http")) return http_.get();
        if (!std::strcmp(child, "https")) return https_.get();
        return root_.get();
    }
    std::string text(const char* child, const char* key) const {
        VariantPtr v(g_settings_get_value(of(child), key));
        gchar* p = g_variant_print(v.get(), FALSE);
        std::string s = p;
        g_free(p);
        return s;
    }

  private:
    SettingsPtr root_, http_, https_;
};

std::string keyName(const Key& k) {
    return *k.child ? std::string(k.child) + "/" + k.key : std::string(k.key);
}

}  // namespace

bool GnomeProxy::present() const {
    return static_cast<bool>(Proxy());
}

// One line per key: "name" alone when the user has no value of their own (the default
// applies), else "name=" and the value in GVariant text form.
std::optional<std::string> GnomeProxy::save() {
    Proxy p;
    if (!p) return std::nullopt;
    std::string out;
    for (const Key& k : kKeys) {
        out += keyName(k);
        if (GVariant* v = g_settings_get_user_value(p.of(k.child), k.key)) {
            gchar* text = g_variant_print(v, TRUE);
            out += std::string("=") + text;
            g_free(text);
            g_variant_unref(v);
        }
        out += '\n';
    }
    return out;
}

bool GnomeProxy::apply(const ProxyTarget& target, std::string* written) {
    if (written) written->clear();
    Proxy p;
    if (!p) return false;
    std::vector<const gchar*> hosts;
    for (const auto& h : target.bypass)
        hosts.push_back(h.c_str());
    hosts.push_back(nullptr);
    bool ok = g_settings_set_string(p.of("http"), "host", target.host.c_str());
    ok = g_settings_set_int(p.of("http"), "port", target.port) && ok;
    ok = g_settings_set_string(p.of("https"), "host", target.host.c_str()) && ok;
    ok = g_settings_set_int(p.of("https"), "port", target.port) && ok;
    ok = g_settings_set_strv(p.of(""), "ignore-hosts", hosts.data()) && ok;
    // The mode last: a program that follows the change sees the hosts already in place.
    ok = g_settings_set_string(p.of(""), "mode", "manual") && ok;
    g_settings_sync();
    return ok;
}

bool GnomeProxy::restore(const std::string& saved, const std::string& /*written*/) {
    Proxy p;
    if (!p) return false;
    bool ok = true;
    // The mode first, so no program sees the relay with the user's hosts half back.
    for (const bool modePass : {true, false}) {
        for (const std::string& line : split(saved, '\n')) {
            if (line.empty()) continue;
            const std::size_t eq = line.find('=');
            const std::string name = line.substr(0, eq);
            if ((name == "mode") != modePass) continue;
            const Key* key = nullptr;
            for (const Key& k : kKeys)
                if (keyName(k) == name) key = &k;
            if (!key) continue;
            GSettings* s = p.of(key->child);
            if (eq == std::string::npos) {
                g_settings_reset(s, key->key);
                continue;
            }
            VariantPtr current(g_settings_get_value(s, key->key));
            GError* error = nullptr;
            GVariant* v = g_variant_parse(g_variant_get_type(current.get()), line.c_str() + eq + 1,
                                          nullptr, nullptr, &error);
            if (!v) {
                g_clear_error(&error);
                ok = false;
                continue;
            }
            ok = g_settings_set_value(s, key->key, v) && ok;
        }
    }
    g_settings_sync();
    return ok;
}

std::string GnomeProxy::describe() {
    Proxy p;
    if (!p) return "not reachable";
    return format("mode %s, http %s:%s, https %s:%s, ignore-hosts %s", p.text("", "mode").c_str(),
                  p.text("http", "host").c_str(), p.text("http", "port").c_str(),
                  p.text("https", "host").c_str(), p.text("https", "port").c_str(),
                  p.text("", "ignore-hosts").c_str());
}

std::optional<std::string> GnomeProxy::pointsAt() {
    Proxy p;
    if (!p) return std::nullopt;
    gchar* mode = g_settings_get_string(p.of(""), "mode");
    const bool manual = mode && std::strcmp(mode, "manual") == 0;
    g_free(mode);
    if (!manual) return std::nullopt;
    gchar* host = g_settings_get_string(p.of("http"), "host");
    const std::string h = host ? host : "";
    g_free(host);
    const int port = g_settings_get_int(p.of("http"), "port");
    if (h.empty() || port <= 0) return std::nullopt;
    return h + ":" + std::to_string(port);
}

}  // namespace cl::platform::desktopproxy
