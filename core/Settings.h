// Every setting's value path, in one place. Product settings live under
// "Software\Cloakline" of the local-machine hive; read them through RegDwordValue and
// RegStringValue with the caller's default, at the moment of use.
#pragma once

namespace cl::core::settings {

#define CL_KEY "Software\\Cloakline"
inline constexpr const char* kProductKey = CL_KEY;

// Installation
inline constexpr const char* kAppPath = CL_KEY "\\AppPath";
inline constexpr const char* kAppFullPath = CL_KEY "\\AppFullPath";
// Protection
inline constexpr const char* kUseProxy = CL_KEY "\\UseProxy";
inline constexpr const char* kProxyName = CL_KEY "\\ProxyName";
inline constexpr const char* kLocalPort = CL_KEY "\\LocalPort";
inline constexpr unsigned kLocalPortDefault = 8080;
inline constexpr const char* kLastMode = CL_KEY "\\LastMode";
inline constexpr const char* kStartAutomaticMode = CL_KEY "\\StartAutomaticMode";
inline constexpr const char* kUseProxyAutomatic = CL_KEY "\\UseProxyAutomatic";
inline constexpr const char* kReady = CL_KEY "\\Ready";
inline constexpr const char* kTimeOut = CL_KEY "\\TimeOut";
inline constexpr const char* kRetry = CL_KEY "\\Retry";
inline constexpr const char* kAutoEnabled = CL_KEY "\\AutoEnabled";
inline constexpr const char* kAutoTimer = CL_KEY "\\AutoTimer";
// Proxy lists and the tester
inline constexpr const char* kCLWebsite = CL_KEY "\\CLWebsite";
inline constexpr const char* kProxyDriver = CL_KEY "\\ProxyDriver";
inline constexpr const char* kProxyDriverCLList = CL_KEY "\\ProxyDriverCLList";
inline constexpr const char* kProxyDriverCustomList = CL_KEY "\\ProxyDriverCustomList";
inline constexpr const char* kRememberProxyDriverList = CL_KEY "\\RememberProxyDriverList";
inline constexpr const char* kPDThreadNr = CL_KEY "\\PDThreadNr";
inline constexpr const char* kTMPProxy = CL_KEY "\\TMPProxy";
inline constexpr const char* kTMPResponseTime = CL_KEY "\\TMPResponseTime";
inline constexpr const char* kTMPDownloadSpeed = CL_KEY "\\TMPDownloadSpeed";
inline constexpr const char* kFAIL = CL_KEY "\\FAIL";
inline constexpr const char* kErrLogging = CL_KEY "\\ErrLogging";
// Relay
inline constexpr const char* kLastDomain = CL_KEY "\\LastDomain";
inline constexpr const char* kEnableJS = CL_KEY "\\EnableJS";
inline constexpr const char* kEnableActiveX = CL_KEY "\\EnableActiveX";
// Cleaner
inline constexpr const char* kIClean1 = CL_KEY "\\Setari\\IClean1";
inline constexpr const char* kIClean2 = CL_KEY "\\Setari\\IClean2";
inline constexpr const char* kIClean3 = CL_KEY "\\Setari\\IClean3";
inline constexpr const char* kIClean4 = CL_KEY "\\Setari\\IClean4";
inline constexpr const char* kIClean5 = CL_KEY "\\Setari\\IClean5";
inline constexpr const char* kIClean6 = CL_KEY "\\Setari\\IClean6";
inline constexpr const char* kAutoClean = CL_KEY "\\Setari\\AutoClean";
inline constexpr const char* kSleep = CL_KEY "\\Sleep";
// Browsers
inline constexpr const char* kMozilla = CL_KEY "\\Mozilla";
inline constexpr const char* kNetscape = CL_KEY "\\Netscape";
inline constexpr const char* kOpera = CL_KEY "\\Opera";
inline constexpr const char* kRememberMozilla = CL_KEY "\\RememberMozilla";
inline constexpr const char* kRememberNetscape = CL_KEY "\\RememberNetscape";
inline constexpr const char* kRememberOpera = CL_KEY "\\RememberOpera";
// Updates and the desktop
inline constexpr const char* kTunewrightVer = CL_KEY "\\TunewrightVer";
inline constexpr const char* kRunAtStartup = CL_KEY "\\RunAtStartup";
inline constexpr const char* kShowTooltips = CL_KEY "\\ShowTooltips";
inline constexpr const char* kHideHint = CL_KEY "\\HideHint";
inline constexpr const char* kFirstRunPage1 = CL_KEY "\\FirstRunPage1";
inline constexpr const char* kFirstRunPage2 = CL_KEY "\\FirstRunPage2";

// ---- Ours, beyond the original table (listed in README with their defaults) ----
// 1 = the relay listens on every interface; 0 (default) = 127.0.0.1 only.
inline constexpr const char* kAllowLanClients = CL_KEY "\\AllowLanClients";
inline constexpr unsigned kAllowLanClientsDefault = 0;
// Where every client of the maker's web server goes: "host" or "host:port".
inline constexpr const char* kServerHost = CL_KEY "\\ServerHost";
inline constexpr const char* kServerHostDefault = "127.0.0.1:8480";
// Ed25519 public key (hex) that a downloaded Tunewright.exe must be signed with.
inline constexpr const char* kUpdatePublicKey = CL_KEY "\\UpdatePublicKey";
// The name of the connection in use, as the connected-state query reports it.
inline constexpr const char* kConnectionName = CL_KEY "\\ConnectionName";
inline constexpr const char* kConnectionNameDefault = "LAN Connection";
// Proxy tests: how long a connect to the proxy may take (ms), and the bound of every wait of
// an HTTP step of the test (ms).
inline constexpr const char* kTestConnectTimeOut = CL_KEY "\\TestConnectTimeOut";
inline constexpr unsigned kTestConnectTimeOutDefault = 21000;
inline constexpr const char* kTestHttpTimeOut = CL_KEY "\\TestHttpTimeOut";
inline constexpr unsigned kTestHttpTimeOutDefault = 30000;
// The automatic-mode service: the proxy it forwards to ("host:port"; empty while it has none),
// the address web sites saw through its latest choice (a restart prefers another one), and
// how often it checks the proxy in use, in seconds.
inline constexpr const char* kAutomaticProxy = CL_KEY "\\AutomaticProxy";
inline constexpr const char* kAutomaticExit = CL_KEY "\\AutomaticExit";
inline constexpr const char* kAutomaticCheckPeriod = CL_KEY "\\AutomaticCheckPeriod";
inline constexpr unsigned kAutomaticCheckPeriodDefault = 60;
// Relay: how long a browser may take to send its request head (ms), and how long an exchange
// may go without a byte moving either way before both sockets close (ms); 0 = no limit.
inline constexpr const char* kRelayHeadTimeOut = CL_KEY "\\RelayHeadTimeOut";
inline constexpr unsigned kRelayHeadTimeOutDefault = 60000;
inline constexpr const char* kRelayIdleTimeOut = CL_KEY "\\RelayIdleTimeOut";
inline constexpr unsigned kRelayIdleTimeOutDefault = 600000;

#undef CL_KEY

}  // namespace cl::core::settings
