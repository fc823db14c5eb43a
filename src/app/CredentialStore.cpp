#include "app/CredentialStore.h"

#include "app/FileCredentialStore.h"
#include "app/SecretServiceCredentialStore.h"

std::unique_ptr<CredentialStore> CredentialStore::createDefault()
{
    if (auto keyring = SecretServiceCredentialStore::probe(kKeyringProbeMs))
        return keyring;
    const QString path = FileCredentialStore::defaultPath();
    qWarning("[Session] 系统密钥环不可用，登录凭据改存于仅本用户可读的文件 %s", qUtf8Printable(path));
    return std::make_unique<FileCredentialStore>(path);
}
