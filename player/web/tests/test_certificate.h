// Trusting the fixture servers' self-signed certificates in the test's Wine prefix.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>

#include "player/web/types.h"

// Adds the certificate in the DER file to the root store of the test's Wine prefix.
inline bool trust_certificate(const char* der_path) {
    std::ifstream in(der_path, std::ios::binary);
    const ByteArray der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) return false;
    HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
    if (store == nullptr) return false;
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added != FALSE;
}
