// Every setting in one table: its value path, its type (Number = REG_DWORD, Text = REG_SZ) and
// what a reader gets when it is absent. Product settings live under "Software\Cloakline" of the
// local-machine hive; read them with RegDwordValue(kName) / RegStringValue(kName) at the moment
// of use, which takes the default from here. A reader that must see another default when the
// value is absent (LocalPort is 0 on the Options page) passes it explicitly.
#pragma once

#include <cstdint>
#include <string_view>

namespace cl::core::settings {

// A setting converts to its value path wherever a path is expected.
struct Number {
    const char* path;
    std::uint32_t fallback;
    constexpr operator const char*() const { return path; }
    constexpr operator std::string_view() const { return path; }
};

struct Text {
    const char* path;
    const char* fallback;
    constexpr operator const char*() const { return path; }
    constexpr operator std::string_view() const { return path; }
};

#define CL_KEY "Software\\Cloakline"
inline constexpr const char* kProductKey = CL_KEY;

// clang-format off
// Installation
inline constexpr Text   kAppPath                 {CL_KEY "\\AppPath", ""};
inline constexpr Text   kAppFullPath             {CL_KEY "\\AppFullPath", ""};
// Protection
inline constexpr Number kUseProxy                {CL_KEY "\\UseProxy", 0};
inline constexpr Text   kProxyName               {CL_KEY "\\ProxyName", ""};
inline constexpr Number kLocalPort               {CL_KEY "\\LocalPort", 8080};
inline constexpr Text   kLastMode                {CL_KEY "\\LastMode", ""};
inline constexpr Number kStartAutomaticMode      {CL_KEY "\\StartAutomaticMode", 0};
inline constexpr Number kUseProxyAutomatic       {CL_KEY "\\UseProxyAutomatic", 0};
inline constexpr Number kReady                   {CL_KEY "\\Ready", 0};
inline constexpr Number kTimeOut                 {CL_KEY "\\TimeOut", 0};
inline constexpr Number kRetry                   {CL_KEY "\\Retry", 0};
inline constexpr Number kAutoEnabled             {CL_KEY "\\AutoEnabled", 0};
inline constexpr Number kAutoTimer               {CL_KEY "\\AutoTimer", 0};
// Proxy lists and the tester
inline constexpr Number kCLWebsite               {CL_KEY "\\CLWebsite", 0};
inline constexpr Number kProxyDriver             {CL_KEY "\\ProxyDriver", 0};
inline constexpr Number kProxyDriverCLList       {CL_KEY "\\ProxyDriverCLList", 0};
inline constexpr Number kProxyDriverCustomList   {CL_KEY "\\ProxyDriverCustomList", 0};
inline constexpr Number kRememberProxyDriverList {CL_KEY "\\RememberProxyDriverList", 0};
inline constexpr Number kPDThreadNr              {CL_KEY "\\PDThreadNr", 0};
inline constexpr Text   kTMPProxy                {CL_KEY "\\TMPProxy", ""};
inline constexpr Text   kTMPResponseTime         {CL_KEY "\\TMPResponseTime", ""};
inline constexpr Text   kTMPDownloadSpeed        {CL_KEY "\\TMPDownloadSpeed", ""};
inline constexpr Number kFAIL                    {CL_KEY "\\FAIL", 0};
// 1: the proxy of the last single test that passed carries plain HTTP only (refuses CONNECT).
inline constexpr Number kTMPNoHttps              {CL_KEY "\\TMPNoHttps", 0};
inline constexpr Number kErrLogging              {CL_KEY "\\ErrLogging", 0};
// Relay
inline constexpr Text   kLastDomain              {CL_KEY "\\LastDomain", ""};
inline constexpr Number kEnableJS                {CL_KEY "\\EnableJS", 0};
inline constexpr Number kEnableActiveX           {CL_KEY "\\EnableActiveX", 0};
// Cleaner
inline constexpr Number kIClean1                 {CL_KEY "\\Setari\\IClean1", 0};
inline constexpr Number kIClean2                 {CL_KEY "\\Setari\\IClean2", 0};
inline constexpr Number kIClean3                 {CL_KEY "\\Setari\\IClean3", 0};
inline constexpr Number kIClean4                 {CL_KEY "\\Setari\\IClean4", 0};
inline constexpr Number kIClean5                 {CL_KEY "\\Setari\\IClean5", 0};
inline constexpr Number kIClean6                 {CL_KEY "\\Setari\\IClean6", 0};
inline constexpr Number kAutoClean               {CL_KEY "\\Setari\\AutoClean", 0};
inline constexpr Text   kSleep                   {CL_KEY "\\Sleep", ""};
// Browsers
inline constexpr Number kMozilla                 {CL_KEY "\\Mozilla", 0};
inline constexpr Number kNetscape                {CL_KEY "\\Netscape", 0};
inline constexpr Number kOpera                   {CL_KEY "\\Opera", 0};
inline constexpr Number kRememberMozilla         {CL_KEY "\\RememberMozilla", 0};
inline constexpr Number kRememberNetscape        {CL_KEY "\\RememberNetscape", 0};
inline constexpr Number kRememberOpera           {CL_KEY "\\RememberOpera", 0};
// Updates and the desktop
inline constexpr Text   kTunewrightVer           {CL_KEY "\\TunewrightVer", ""};
inline constexpr Number kRunAtStartup            {CL_KEY "\\RunAtStartup", 0};
inline constexpr Number kShowTooltips            {CL_KEY "\\ShowTooltips", 0};
// Absent counts as 1: the hint shows until its box is ticked once.
inline constexpr Number kHideHint                {CL_KEY "\\HideHint", 1};
inline constexpr Number kFirstRunPage1           {CL_KEY "\\FirstRunPage1", 0};
inline constexpr Number kFirstRunPage2           {CL_KEY "\\FirstRunPage2", 0};

// ---- Ours (listed in README with their defaults) ----
// 1 = the relay listens on every interface; 0 = 127.0.0.1 only.
inline constexpr Number kAllowLanClients         {CL_KEY "\\AllowLanClients", 0};
// Where every client of the maker's web server goes: "host" or "host:port".
inline constexpr Text   kServerHost              {CL_KEY "\\ServerHost", "127.0.0.1:8480"};
// Ed25519 public key (hex) that a downloaded Tunewright.exe must be signed with.
inline constexpr Text   kUpdatePublicKey         {CL_KEY "\\UpdatePublicKey", ""};
// The name of the connection in use, as the connected-state query reports it.
inline constexpr Text   kConnectionName          {CL_KEY "\\ConnectionName", "LAN Connection"};
// Proxy tests: how long a connect to the proxy may take (ms), and the bound of every wait of
// an HTTP step of the test (ms).
inline constexpr Number kTestConnectTimeOut      {CL_KEY "\\TestConnectTimeOut", 21000};
inline constexpr Number kTestHttpTimeOut         {CL_KEY "\\TestHttpTimeOut", 30000};
// The automatic-mode service: the proxy it forwards to ("host:port"; empty while it has none),
// the address web sites saw through its latest choice (a restart prefers another one), and
// how often it checks the proxy in use, in seconds.
inline constexpr Text   kAutomaticProxy          {CL_KEY "\\AutomaticProxy", ""};
inline constexpr Text   kAutomaticExit           {CL_KEY "\\AutomaticExit", ""};
inline constexpr Number kAutomaticCheckPeriod    {CL_KEY "\\AutomaticCheckPeriod", 60};
// Relay: how long a browser may take to send its request head (ms), and how long an exchange
// may go without a byte moving either way before both sockets close (ms); 0 = no limit.
inline constexpr Number kRelayHeadTimeOut        {CL_KEY "\\RelayHeadTimeOut", 60000};
inline constexpr Number kRelayIdleTimeOut        {CL_KEY "\\RelayIdleTimeOut", 600000};
// The main window's size and place at its last close (Qt's saveGeometry, base64).
inline constexpr Text   kWindowGeometry          {CL_KEY "\\WindowGeometry", ""};
// How long a Tunewright word waits for the one before it (a warning dialog left open holds
// it), in ms; then it runs all the same.
inline constexpr Number kTunewrightTurnWait      {CL_KEY "\\TunewrightTurnWait", 30000};
// clang-format on

#undef CL_KEY

}  // namespace cl::core::settings
