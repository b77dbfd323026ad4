// OAuth 2.0 for the login: the providers, the access token's sources (the desktop's
// online accounts, the profile's Token Command, Wendlow's own grant), and the token
// endpoint's exchange. The refresh token of Wendlow's own grant lives in the keyring;
// access tokens only in memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mail/server_login.h"

struct OAuthProvider {
    std::string name;  // "Microsoft", "Google", "Other"
    std::string authorizationUrl;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;  // Google's desktop clients have one that is not secret
    std::string scope;
    std::string extraAuthorizationParameters;  // "&name=value..." a provider needs to give a refresh token
};

// The profile's provider: a preset's endpoints and scope, with the profile's Client
// ID, Client Secret and Scope over the preset's (the client id's default is set when
// Wendlow is built); "Other" takes everything from the profile.
// name is the settings' Provider; anything else counts as Microsoft.
OAuthProvider ProfileOAuthProvider(const std::string& name);
// What a sign-in lacks, as one sentence; empty when nothing.
std::string MissingForSignIn(const OAuthProvider& provider);

// The keyring account of the refresh token: "USER (OAuth 2.0, PROVIDER)". A
// password's account is "USER@HOST", and a host holds no blank.
std::string GrantKeyringAccount(const std::string& strUser, const std::string& strProvider);

// An access token as RFC 6750 writes one (letters, digits, "-._~+/", "=" at the
// end), so that nothing else can reach a command line.
bool IsBearerToken(const std::string& token);

struct TokenReply {
    std::string accessToken;
    std::string refreshToken;  // empty when the provider kept the old one
    long expiresIn = 3600;     // seconds
    ~TokenReply();
};
// Posts form to the token endpoint (https only). FALSE with a sentence to show;
// bRefused when the provider answered that the grant is not (or no longer) good.
bool RequestTokens(const OAuthProvider& provider, const std::string& form, TokenReply& reply, std::string& error,
                   bool& bRefused);

// The fields of a flat JSON object, its strings decoded and its numbers as written;
// nested values are skipped. FALSE when text is not a JSON object.
bool ReadJsonObject(const std::string& text, std::vector<std::pair<std::string, std::string>>& fields);

enum class TokenSource { ONLINE_ACCOUNTS, COMMAND, GRANT };

// The access token for the settings' login, from the first source that has one.
// Wendlow's own grant is refreshed when its token has expired, or always with
// bFresh. FALSE with the sentence to show.
bool FindAccessToken(const ServerSettings& settings, bool bFresh, std::string& token, TokenSource& source,
                     std::string& error);

// The grant the sign-in got: the refresh token into the keyring, the access token
// into memory. FALSE with the keyring's reason.
bool KeepGrant(const ServerSettings& settings, const TokenReply& reply, std::string& error);

enum class SignInState { SIGNED_IN, NOT_SIGNED_IN, ONLINE_ACCOUNTS };
// What the Server Settings page shows for the login.
SignInState CurrentSignInState(const ServerSettings& settings);
// Removes the refresh token from the keyring and forgets the access token. TRUE also
// when nothing was stored.
bool SignOut(const ServerSettings& settings, std::string& error);

// The provider's words (an error, its description) for a message: printable ASCII on
// one line, at most 200 characters.
std::string ProviderText(const std::string& s);
