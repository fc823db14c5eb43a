/*
 * Keeps credentials in a hash; an empty value removes the key, but the call is still logged.
 */
#include "support/MemoryCredentialStore.h"

QString MemoryCredentialStore::read(const QString& key)
{
    return entries.value(key);
}

void MemoryCredentialStore::write(const QString& key, const QString& value)
{
    writes << key + QLatin1Char('=') + value;
    if (value.isEmpty())
        entries.remove(key);
    else
        entries.insert(key, value);
}
