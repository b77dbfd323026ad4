// Wendlow's own sign-in: the authorization code flow with PKCE S256 (RFC 7636) and
// a loopback redirect (RFC 8252). The browser is sent to the provider; its answer
// comes to a listener on 127.0.0.1, which serves one page and closes; the code is
// exchanged over verified HTTPS and the grant kept (mail/oauth_grant.h).
#pragma once

#include <string>

#include "mail/oauth_grant.h"
#include "platform/loopback.h"

// How long a sign-in waits for the browser.
constexpr int SIGN_IN_TIME_LIMIT_MS = 5 * 60 * 1000;

// RFC 7636's S256: the verifier's SHA-256, base64url without padding.
std::string PkceChallenge(const std::string& verifier);

class COAuthSignIn {
public:
    COAuthSignIn() = default;
    ~COAuthSignIn();
    COAuthSignIn(const COAuthSignIn&) = delete;
    COAuthSignIn& operator=(const COAuthSignIn&) = delete;

    // Listens and makes the address the browser opens. FALSE with the sentence to
    // show (no user name, no client id, no listener).
    bool Begin(const ServerSettings& settings, std::string& url, std::string& error);
    // The same with the provider as given (the Options page's typed endpoints).
    bool Begin(const ServerSettings& settings, const OAuthProvider& provider, std::string& url, std::string& error);

    enum Step { WAITING, SIGNED_IN, FAILED };
    // Takes the browser's requests for at most timeoutMs (0: those already there).
    // SIGNED_IN once the grant is kept ("Signed in as USER." in text); FAILED with
    // the reason, nothing kept. Either way the listener is closed by then.
    Step Wait(int timeoutMs, std::string& text);
    // Stops listening; nothing is kept.
    void Cancel();
    int Port() const { return m_listener.Port(); }

private:
    Step Finish(const std::string& code, std::string& text);

    ServerSettings m_settings;
    OAuthProvider m_provider;
    platform::CLoopbackListener m_listener;
    std::string m_state;
    std::string m_verifier;
    std::string m_redirect;
};
