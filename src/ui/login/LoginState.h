#pragma once

#include "AuthKind.h"

#include <QString>
#include <optional>

// The signed-out screen's own state, as it stands while the screen is shown. A new screen starts
// from these values (remember from the stored preference) and fills them on display.
struct LoginState
{
    bool smsLogin = false; // SMS sign-in mode; false: password sign-in
    bool staff = false;    // staff identity; false: personal
    QString username;      // in SMS mode the phone number
    QString password;
    QString smsCode;
    QString telUuid; // request id of the last login code request
    bool remember = true;
    bool agree = false;
    QString apiBase;
    QString localError; // the screen's own message

    std::optional<AuthKind> authDialog; // the register/reset overlay shown
    std::optional<bool> legalPrivacy;   // the document in the legal modal: true privacy policy
    QString authTel;
    QString authCode;
    QString authPass;
    QString authPass2;
    QString authTelUuid;
    bool authAgree = false;
};
