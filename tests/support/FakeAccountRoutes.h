#pragma once

class FakeMusicService;

// Demo routes of the account side of the fake service: single sign-on and
// user information, QR sign-in with its status stream, previews and the import
// stream of outside playlists, the stem separation stream, membership plans
// and orders, video render jobs, comments and notifications with their stream.
// Tests script their own answers with FakeMusicService::on(); these serve the
// standalone server.
class FakeAccountRoutes
{
public:
    FakeAccountRoutes() = delete;

    static constexpr const char* kToken = "demo-token";

    static void install(FakeMusicService& service);
};
