// seal_password <text>: prints, as hex digits on one line, <text>'s bytes sealed for the current
// user the way an administrator's script would seal a password before `reg add` stores it.
#include <windows.h>

#include <dpapi.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: seal_password <text>\n", stderr);
        return 2;
    }
    DATA_BLOB in{static_cast<DWORD>(std::strlen(argv[1])), reinterpret_cast<BYTE*>(argv[1])};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        std::fprintf(stderr, "CryptProtectData failed: %lu\n", GetLastError());
        return 1;
    }
    for (DWORD i = 0; i < out.cbData; ++i) {
        std::printf("%02X", out.pbData[i]);
    }
    std::printf("\n");
    LocalFree(out.pbData);
    return 0;
}
