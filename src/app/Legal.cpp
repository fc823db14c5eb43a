/*
 * Builds the user agreement and the privacy policy in English or Chinese and keeps the record of
 * the user's consent. The two public getters ask for the interface language on each call and run
 * one of four builders, which fill in a title, the common version and date, an introduction, the
 * sections and a footer. Nothing is cached, so a language change shows at the next call, but a
 * document already handed out keeps its language. The consent functions are independent of the
 * texts and share one settings key and one version string.
 */
#include "app/Legal.h"

#include "app/AppSettings.h"
#include "i18n/I18n.h"

#include <QSettings>

namespace {

// Addresses the documents give as links.
#define VZ_SITE "https://veskmusic.com"
// The addresses are macros because adjacent string literals are joined at compile time, and
// QStringLiteral accepts only literals; a named constant could not stand in the middle of a text.
// They are undefined again at the end of the namespace, so the names stay local to these builders.
#define VZ_REPO "https://git.veskmusic.com/vezorivev"
// Spells out the repository address again instead of building on the macro above, so a moved
// repository needs both lines edited. The contact section of all four texts uses it.
#define VZ_ISSUES "https://git.veskmusic.com/vezorivev/issues"
// Appears only in the first section of the two agreements, as the last piece of the body, which is
// why no line break follows it there.
#define VZ_DOCS "https://docs.veskmusic.com"
// Only text for the storage section of the two privacy policies. Changing it alters what the
// reader sees, not where any request goes.
#define VZ_BACKEND "https://api.veskmusic.com"

// Decides between two texts only: every language other than EnUS gets the Chinese documents. A
// language added to the enumeration would show Chinese until this test and the two getters that
// use it are extended.
bool english()
{
    return I18n::instance()->language() == I18n::Language::EnUS;
}

// Takes the language as a flag instead of asking english() itself, so that the date's form follows
// the builder that calls it. Each builder passes a constant: true from the two English ones, false
// from the two Chinese ones. The agreement and the policy therefore share one version and one
// date, and neither can be given its own without splitting this function.
void fillCommon(LegalDocument& doc, bool en)
{
    // The version printed in the document. It is separate from kConsentVersion, which the consent
    // check compares, so raising this string alone does not make anyone's stored consent lapse.
    doc.version = QStringLiteral("v1.0");
    // The same date is written out once more in the footers of both privacy policies, which do not
    // read this field. A new date therefore has to be entered in four places: the two forms here
    // and those two footers. The agreement footers carry no date.
    doc.lastUpdated = en ? QStringLiteral("September 29, 2026") : QStringLiteral("2026 年 9 月 29 日");
}

// Has the same fifteen sections in the same order as chineseAgreement(). Nothing in the code links
// the pair, so a clause added, moved or reworded here has to be carried over by hand, or users
// would agree to different terms depending on their interface language.
LegalDocument englishAgreement()
{
    LegalDocument doc;
    doc.title = QStringLiteral("Vesk Music for PC — User Agreement");
    fillCommon(doc, true);
    // The pieces are joined exactly as written, so each one that ends in mid-sentence carries its
    // own trailing space; without it two words would run together. The blank line starts a new
    // paragraph. The double asterisks mark emphasis and stay in the string, since nothing here
    // interprets them. This pair opens and closes in different pieces, so an edit must keep both
    // ends.
    doc.intro = QStringLiteral(
        "Welcome to Vesk Music for PC (\"VezoRivev\" for short, referred to in this agreement as \"the Software\"). "
        "The Software is an independent, open-source desktop client built on the open API of the Vesk Music Project. "
        "Please read this entire agreement carefully before you use the Software.\n\n"
        "**By starting to use any feature of the Software, including registration, sign-in, importing playlists, "
        "downloading, commenting, buying membership, or enabling microphone sync or LAN sync, you accept this "
        "agreement. If you do not agree, please stop using the Software and uninstall it.**");
    // Each entry is a title followed by its body. Both are strings, so swapping them would still
    // compile. The numbers are typed into the titles, which means that inserting a section
    // requires renumbering all that follow. Within a body, one line break ends a line and two
    // separate paragraphs, and list items begin with a middle dot. The first body, for example,
    // becomes four lines: one paragraph and three items, with no break after the last.
    doc.sections = {
        {QStringLiteral("1. Parties and Scope"),
         QStringLiteral(
             "This agreement is concluded between you and the developer of the Software. The Software is an "
             "independent open-source client. It has no affiliation with any music platform or its official client, "
             "and the project is non-commercial.\n"
             "· Official website: " VZ_SITE "\n"
             "· Source repository: " VZ_REPO "\n"
             "· Backend and API documentation: " VZ_DOCS)},
        {QStringLiteral("2. Definitions"),
         QStringLiteral(
             "· **Software**: this desktop program, its updates and its documentation.\n"
             "· **Service**: the functions of the Vesk Music Project backend that the Software calls, such as search, "
             "streaming, playlists, comments, imports and membership.\n"
             "· **Account**: the Vesk Music Project account with which you sign in.\n"
             "· **User Content**: anything you create or upload through the Software, such as a nickname, an avatar, "
             "playlist information, comments or audio.")},
        {QStringLiteral("3. Account Registration and Use"),
         QStringLiteral(
             "Some features require an account of the Service. To register you provide a nickname, an e-mail address "
             "and a password and confirm them with a code sent to that e-mail address; alternatively you may sign in "
             "by scanning a QR code with the Service's mobile app.\n\n"
             "Your account is personal. It may not be rented, lent, transferred, shared or traded. Keep your "
             "credentials safe and sign out when you use a shared device. Music platforms may restrict requests "
             "made by independent clients; any such restriction is at your own risk.")},
        {QStringLiteral("4. Features and Services"),
         QStringLiteral(
             "The Software currently offers:\n"
             "· online search and playback, lyrics and covers;\n"
             "· charts and daily recommendations;\n"
             "· favourites and playlists, and comments;\n"
             "· import of playlists from external platforms;\n"
             "· downloads, local playback and taking over as the default player;\n"
             "· desktop lyrics and global shortcuts;\n"
             "· microphone sync and LAN device sync;\n"
             "· rendering of share videos and the membership centre.\n\n"
             "Any feature may be changed, suspended or ended at any time.")},
        {QStringLiteral("5. Membership and Payment"),
         QStringLiteral(
             "Membership plans and prices are those shown in the in-app membership centre. Orders are created by the "
             "backend and paid through external payment channels such as Alipay or WeChat Pay. **The Software neither "
             "collects nor stores your payment accounts, card numbers or payment passwords.**\n\n"
             "Membership time is added according to the plan you bought and is generally not refundable, except where "
             "the law requires otherwise. Trades made through unofficial channels are not the project's concern.")},
        {QStringLiteral("6. Third-Party Services and External Playlist Import"),
         QStringLiteral(
             "When you import a playlist, the playlist link or ID you submit is sent to the backend, which matches, "
             "downloads and stores the external content. No promise is made about the availability of external "
             "platforms. You must hold the rights to whatever you import.")},
        {QStringLiteral("7. Content Sources and Copyright"),
         QStringLiteral(
             "The Software itself provides, stores and distributes no music, apart from what users upload themselves. "
             "Audio, lyrics and covers come from local files, from platform interfaces or from your uploads, and the "
             "Software claims no ownership of them.\n\n"
             "Data produced during use, such as playback links, lyrics and covers, is for personal listening and study "
             "only. **We recommend that you clear it within 24 hours.**")},
        {QStringLiteral("8. User Conduct and Prohibitions"),
         QStringLiteral(
             "You shall not:\n"
             "· use the Software commercially, scrape or crawl in bulk, manipulate traffic or resell access;\n"
             "· put unlawful or harmful content into nicknames, avatars, playlist names and descriptions, comments or "
             "uploads;\n"
             "· circumvent the protection measures of any platform;\n"
             "· attack the Software, the backend or any platform;\n"
             "· impersonate others or remove the Software's branding;\n"
             "· infringe the rights of others.\n\n"
             "Violations may lead to removal of content, limited features, suspension or termination of the account.")},
        {QStringLiteral("9. User Content"),
         QStringLiteral(
             "You are responsible for the content you create or upload, including your nickname, avatar, playlist "
             "information, comments and uploaded audio. You allow the storage, display, synchronisation and moderation "
             "that the features need. Unlawful content may be removed without notice.")},
        {QStringLiteral("10. Intellectual Property"),
         QStringLiteral(
             "The interface design, code, icons and documents of the Software belong to the developer or to their "
             "rights holders and may be used within the terms of the open-source licence. Trademarks, works and "
             "platform names of others belong to their owners.")},
        {QStringLiteral("11. Disclaimer and Limitation of Liability"),
         QStringLiteral(
             "**The Software is provided \"as is\", without warranty of any kind.** You bear any loss arising from the "
             "use of or inability to use the Software, platform changes, account limits, expired credentials, bans, "
             "data loss, device or network failures, mistakes and force majeure. Indirect damages are excluded.\n\n"
             "The Software serves technical exploration and research and may be adjusted or removed at the request of "
             "a platform.")},
        {QStringLiteral("12. Changes and Termination"),
         QStringLiteral(
             "Revisions of this agreement are released with a version of the Software or in the official repository "
             "and take effect from the date shown at the top. Continued use means that you accept them.\n\n"
             "You may stop using the Software at any time and delete its local data. The service may be limited or "
             "ended in accordance with the law or this agreement.")},
        {QStringLiteral("13. Minors"),
         QStringLiteral(
             "The Software is a general-purpose tool that is not designed for minors and collects no information from "
             "them. Minors should read this agreement and use the Software with the guidance and consent of a "
             "guardian.")},
        {QStringLiteral("14. Governing Law and Dispute Resolution"),
         QStringLiteral(
             "This agreement is governed by the laws of mainland China, without regard to conflict-of-law rules. "
             "Disputes shall first be settled by negotiation; failing that, either party may bring them before a "
             "competent people's court at the developer's location. Should any clause be held invalid, the remaining "
             "clauses stay in force.")},
        {QStringLiteral("15. Contact Us"),
         QStringLiteral(
             "Questions and complaints are welcome through the project's source repository and its issue tracker:\n"
             VZ_ISSUES "\n"
             "We will answer as soon as possible.")},
    };
    // Held apart from the sections, so it takes no number. It says again what the second paragraph
    // of section 11 says about adjustment or removal at a platform's wish, so the two should be
    // changed together.
    doc.footer = QStringLiteral(
        "The Software is intended for technical exploration and research only. If a relevant platform deems it "
        "inappropriate, the developer may be contacted to adjust or remove it at any time.");
    return doc;
}

// The counterpart of englishAgreement(), and also the text for every language that is not English.
// Its fifteen sections match the English ones by position, which makes the section number the
// easiest way to find the passage to update: section 4, for example, lists the same eight groups
// of features in both.
LegalDocument chineseAgreement()
{
    LegalDocument doc;
    doc.title = QStringLiteral("Vesk星谣计划 PC版 用户协议");
    // The flag must be false here; true would still compile and would put the English date under a
    // Chinese title.
    fillCommon(doc, false);
    // Chinese needs no space between words, so most pieces join without one. Where Latin text
    // meets Chinese the space is written by hand, as at the end of the first piece, after "API".
    // The curved quotation marks are ordinary characters and need no backslash, unlike the
    // straight ones in the English text.
    doc.intro = QStringLiteral(
        "欢迎使用 Vesk星谣计划 PC版（简称“VezoRivev”，本协议中称“本软件”）。本软件是基于“Vesk星谣计划”开放 API "
        "构建的独立开源桌面客户端。在使用本软件之前，请您仔细阅读本协议全部内容。\n\n"
        "**您开始使用本软件的任何功能，包括注册、登录、导入歌单、下载、评论、购买会员、开启麦克风同步或局域网同步，"
        "即表示您已接受本协议。如您不同意，请停止使用并卸载本软件。**");
    // The titles count with Chinese numerals, again typed by hand. The literals are turned into
    // UTF-16 at compile time, so this source must stay in UTF-8, the encoding Qt expects of it;
    // saved in another one, the text would come out garbled although the code still compiles.
    doc.sections = {
        {QStringLiteral("一、协议主体与适用范围"),
         QStringLiteral(
             "本协议由您与本软件的开发者订立。本软件为独立开源客户端，与任何音乐平台及其官方客户端均无关联，"
             "本项目为非商业项目。\n"
             "· 官方网站：" VZ_SITE "\n"
             "· 源码仓库：" VZ_REPO "\n"
             "· 后端与 API 文档：" VZ_DOCS)},
        {QStringLiteral("二、术语定义"),
         QStringLiteral(
             "· **本软件**：本桌面程序及其更新与文档。\n"
             "· **服务**：本软件调用的 Vesk星谣计划后端功能，如搜索、播放、歌单、评论、导入与会员。\n"
             "· **账号**：您用于登录的 Vesk星谣计划账号。\n"
             "· **用户内容**：您通过本软件创建或上传的内容，如昵称、头像、歌单信息、评论或音频。")},
        {QStringLiteral("三、账号注册与使用"),
         QStringLiteral(
             "部分功能需要服务账号。注册时需提供昵称、电子邮箱与密码，并通过发送至该邮箱的验证码确认；"
             "您也可以使用服务的手机 App 扫描二维码登录。\n\n"
             "账号仅限本人使用，不得出租、出借、转让、共享或买卖。请妥善保管登录凭据，在共用设备上使用后请退出登录。"
             "音乐平台可能限制来自独立客户端的请求，由此产生的风险由您自行承担。")},
        {QStringLiteral("四、软件功能与服务"),
         QStringLiteral(
             "本软件目前提供：\n"
             "· 在线搜索与播放、歌词与封面；\n"
             "· 排行榜与每日推荐；\n"
             "· 收藏与歌单、评论；\n"
             "· 外部平台歌单导入；\n"
             "· 下载、本地播放与默认播放器接管；\n"
             "· 桌面歌词与全局快捷键；\n"
             "· 麦克风同步与局域网设备同步；\n"
             "· 分享视频渲染与会员中心。\n\n"
             "任何功能均可能随时调整、暂停或终止。")},
        {QStringLiteral("五、会员与付费"),
         QStringLiteral(
             "会员方案与价格以应用内会员中心展示为准。订单由后端创建，并通过支付宝、微信支付等外部支付渠道完成支付。"
             "**本软件不收集、不存储您的支付账号、银行卡号或支付密码。**\n\n"
             "会员时长按所购方案增加，除法律另有规定外，一般不予退款。通过非官方渠道进行的交易与本项目无关。")},
        {QStringLiteral("六、第三方服务与外部歌单导入"),
         QStringLiteral(
             "导入歌单时，您提交的歌单链接或 ID 将发送至后端，由后端完成外部内容的匹配、下载与存储。"
             "我们不对外部平台的可用性作任何承诺。您应对所导入的内容享有相应权利。")},
        {QStringLiteral("七、内容来源与版权"),
         QStringLiteral(
             "除用户自行上传的内容外，本软件本身不提供、不存储、不传播任何音乐。音频、歌词与封面来自本地文件、"
             "平台接口或您的上传，本软件不主张其所有权。\n\n"
             "使用过程中产生的数据（如播放链接、歌词与封面）仅供个人试听与学习，**建议在 24 小时内清除**。")},
        {QStringLiteral("八、用户行为规范与禁止事项"),
         QStringLiteral(
             "您不得：\n"
             "· 将本软件用于商业用途、批量抓取或爬取、刷量或倒卖；\n"
             "· 在昵称、头像、歌单名称与简介、评论或上传内容中发布违法或有害信息；\n"
             "· 规避任何平台的保护措施；\n"
             "· 攻击本软件、后端或任何平台；\n"
             "· 冒充他人或移除本软件的标识；\n"
             "· 侵犯他人的合法权益。\n\n"
             "违反上述规定的，我们可删除相关内容、限制功能、暂停或终止账号。")},
        {QStringLiteral("九、用户内容"),
         QStringLiteral(
             "您对自己创建或上传的内容负责，包括昵称、头像、歌单信息、评论与上传的音频。您同意功能所需的存储、展示、"
             "同步与审核。违法内容可能被直接删除。")},
        {QStringLiteral("十、知识产权"),
         QStringLiteral(
             "本软件的界面设计、代码、图标与文档归开发者或相应权利人所有，可在开源许可证范围内使用。"
             "他人的商标、作品与平台名称归其各自所有者所有。")},
        {QStringLiteral("十一、免责声明与责任限制"),
         QStringLiteral(
             "**本软件按“现状”提供，不作任何形式的保证。**因使用或无法使用本软件、平台变化、账号受限、凭据过期、"
             "封禁、数据丢失、设备或网络故障、操作失误及不可抗力造成的损失，由您自行承担。间接损失不在赔偿范围之内。\n\n"
             "本软件用于技术探索与研究，可应平台要求进行调整或移除。")},
        {QStringLiteral("十二、协议的变更与终止"),
         QStringLiteral(
             "本协议的修订随本软件版本或在官方仓库中发布，自顶部所示日期起生效。继续使用即表示您接受修订后的协议。\n\n"
             "您可以随时停止使用本软件并删除本地数据；依据法律或本协议，服务可能被限制或终止。")},
        {QStringLiteral("十三、未成年人使用"),
         QStringLiteral(
             "本软件为通用工具，并非为未成年人设计，也不收集未成年人的任何信息。"
             "未成年人应在监护人的指导与同意下阅读本协议并使用本软件。")},
        {QStringLiteral("十四、法律适用与争议解决"),
         QStringLiteral(
             "本协议适用中国大陆地区法律，不含冲突法规则。争议应首先协商解决；协商不成的，任何一方可向开发者所在地"
             "有管辖权的人民法院提起诉讼。本协议任一条款被认定无效的，不影响其余条款的效力。")},
        {QStringLiteral("十五、联系我们"),
         QStringLiteral(
             "如有疑问或投诉，欢迎通过项目源码仓库及其问题追踪页面联系我们：\n"
             VZ_ISSUES "\n"
             "我们将尽快答复。")},
    };
    // Fits in one literal, but has the same content as the English footer and likewise repeats the
    // closing paragraph of section 11.
    doc.footer = QStringLiteral("本软件仅用于技术探索与研究。如相关平台认为本软件不妥，可随时联系开发者进行调整或移除。");
    return doc;
}

// Has nine sections, matched one to one by chinesePrivacy(). The text describes how the program
// treats data, but nothing here enforces or checks it. A change in what is stored, logged,
// broadcast on the local network or sent to a server therefore needs a matching edit in both
// language versions.
LegalDocument englishPrivacy()
{
    LegalDocument doc;
    doc.title = QStringLiteral("Vesk Music for PC — Privacy Policy");
    fillCommon(doc, true);
    // Only the closing sentence is emphasised here, whereas the agreement's introduction marks its
    // whole second paragraph. The short name introduced in brackets is the one that the file and
    // folder names in section 4 use.
    doc.intro = QStringLiteral(
        "Welcome to Vesk Music for PC (\"VezoRivev\" for short, referred to in this policy as \"the Software\"). "
        "This policy explains how information is processed, stored and protected while you use the Software, and "
        "which rights you have.\n\n"
        "Please read this policy carefully. **By starting to use the Software, you agree to this policy.**");
    // The list has nine entries, although section 2 is divided further: its parts 2.1 to 2.7 are
    // emphasised lines inside one body, set apart by blank lines, and not entries of their own.
    // Code that walks the sections therefore sees a single item there. The paths in section 4 are
    // plain text too and do not follow a renamed folder or database. A doubled backslash in them
    // stands for one in the result, as the registry key shows.
    doc.sections = {
        {QStringLiteral("1. Basic Principles"),
         QStringLiteral(
             "· **Data minimisation**: we process only what the features, security and experience need.\n"
             "· **Local first**: preferences, local playlists, the play queue and caches stay on your device, under "
             "your control.\n"
             "· **Transparency and control**: no advertising, tracking or profiling, and you can clear your data at "
             "any time.")},
        {QStringLiteral("2. Information We Collect and Process"),
         QStringLiteral(
             "**2.1 Information you provide**\n"
             "· Account data: nickname, e-mail address, password and avatar. The server stores the password hashed; "
             "the Software never records it in plain text.\n"
             "· Sign-in credentials: the session token issued at sign-in or obtained through QR sign-in.\n"
             "· The link or ID of an external playlist you submit for import (NetEase, QQ Music, Kugou, Qishui).\n"
             "· User content.\n\n"
             "**2.2 Data generated by the service**\n"
             "· Favourites, playlists, play and download records and comments, synchronised under your account.\n"
             "· Membership orders: order number, plan, amount, state and time. Payments are handled by the payment "
             "channels.\n\n"
             "**2.3 Local run-time and cache data**\n"
             "· Preferences: interface language, theme, shortcuts, window backdrop, the desktop-lyrics switch and the "
             "sign-in token.\n"
             "· The local database: local playlists, play queue, recent plays and download records.\n"
             "· Caches: temporary audio caches of online playback, and lyrics and cover caches.\n"
             "· Downloaded tracks with their lyrics.\n\n"
             "**2.4 Local music**\n"
             "· Title, artist, album and cover are read from local files on your device for display and playback only.\n"
             "· Local files and their metadata are never uploaded.\n\n"
             "**2.5 Device and LAN information**\n"
             "· With LAN device sync on, the device name, platform, IP address and a play-queue snapshot are broadcast "
             "within the local network only, never over the internet.\n"
             "· You can switch LAN device sync off at any time.\n\n"
             "**2.6 Microphone sync**\n"
             "· The playing audio is mixed locally into a virtual microphone device: through PulseAudio or PipeWire on "
             "Linux, and through a virtual sound-card driver on Windows, whose installation may need administrator "
             "rights.\n"
             "· Nothing is recorded, no ambient sound is captured and no audio is uploaded.\n\n"
             "**2.7 Run-time logs**\n"
             "· The Software writes diagnostic logs to a local folder for troubleshooting; secrets such as tokens are "
             "left out of them.\n"
             "· Nothing is uploaded automatically. You decide whether to share a log when you report a problem.")},
        {QStringLiteral("3. Purposes of Use"),
         QStringLiteral(
             "We use information only to:\n"
             "· provide the core features: search, decoding, playback, lyrics and covers;\n"
             "· synchronise favourites, playlists, comments and membership under your account;\n"
             "· restore your configuration and playback state after a restart;\n"
             "· keep the Software running safely and stably;\n"
             "· answer your feedback.\n\n"
             "**Your data is never used for advertising, profiling or marketing, and it is never sold or rented.**")},
        {QStringLiteral("4. Storage and Retention"),
         QStringLiteral(
             "Server side: account and business data (favourites, playlists, comments, membership orders) are kept on "
             "the service's backend (" VZ_BACKEND ") until you delete them, cancel your account, or the service "
             "ends.\n\n"
             "On your device, data stays until you remove it:\n"
             "· Preferences: the file VezoRivev.conf in the VezoRivev folder of your configuration folder on Linux; "
             "the registry key Software\\VezoRivev of the current user on Windows; your Preferences folder on macOS.\n"
             "· Database \"playlists.db\": VezoRivev/VezoRivev in your local data folder on Linux; "
             "VezoRivev\\VezoRivev in the local application-data folder on Windows; VezoRivev/VezoRivev in "
             "Application Support on macOS.\n"
             "· Audio and cover caches: \"vadezavaz-avido\" in the temporary folder (on Linux usually on a memory "
             "file system).\n"
             "· Downloads: the \"VezoRivev\" folder in your Downloads folder.\n\n"
             "Uninstalling the Software may leave these folders behind.")},
        {QStringLiteral("5. Sharing and Third Parties"),
         QStringLiteral(
             "Information reaches only these recipients:\n"
             "· the backend, for search, streaming, import, membership and accounts;\n"
             "· music platforms, which receive links, IDs or identifiers forwarded by the backend for matching during "
             "imports;\n"
             "· payment channels (Alipay, WeChat Pay), for payments;\n"
             "· the update service, whose version query carries no personal identifier.\n\n"
             "Nothing is shared beyond these, except as required by law, on a lawful demand of the authorities, or with "
             "your explicit consent.")},
        {QStringLiteral("6. Your Rights and Data Management"),
         QStringLiteral(
             "In the Software you can view and change your preferences and profile, change or recover your password, "
             "clear caches, recent plays, download records and downloaded files, and sign out to clear the local "
             "session token. You can also delete the local data folder.\n\n"
             "To cancel your account or have your server data deleted, send a request through the contact channel "
             "below; we will act on it after verifying your identity.")},
        {QStringLiteral("7. Minors' Privacy"),
         QStringLiteral(
             "We collect no information from minors. Minors should read this policy and use the Software together "
             "with a guardian.")},
        {QStringLiteral("8. Updates to This Policy"),
         QStringLiteral(
             "Revisions of this policy are released with the Software or in the official repository and take effect "
             "from the date shown at the top. Continued use means that you accept them.")},
        {QStringLiteral("9. Contact Us"),
         QStringLiteral(
             "For questions about this policy or about information security, please reach us through the project's "
             "source repository and its issue tracker:\n" VZ_ISSUES)},
    };
    // A complete sentence with its own copy of the date, not built from lastUpdated. If only
    // fillCommon() were changed, the top and the bottom of the policy would show different dates.
    doc.footer = QStringLiteral("This Policy was last updated on September 29, 2026.");
    return doc;
}

// Used for every interface language other than English. It follows the nine sections of
// englishPrivacy() in order, including the seven parts of section 2, so that each statement about
// data can be compared with its counterpart by number.
LegalDocument chinesePrivacy()
{
    LegalDocument doc;
    doc.title = QStringLiteral("Vesk星谣计划 PC版 隐私政策");
    fillCommon(doc, false);
    // As in the English policy, the emphasis covers only the last sentence, the one that states
    // agreement. Both markers sit in the same piece here, so the line can be reworded without
    // touching its neighbours.
    doc.intro = QStringLiteral(
        "欢迎使用 Vesk星谣计划 PC版（简称“VezoRivev”，本政策中称“本软件”）。本政策说明您在使用本软件期间，"
        "信息如何被处理、存储与保护，以及您享有的权利。\n\n"
        "请您仔细阅读本政策。**您开始使用本软件，即表示您同意本政策。**");
    // Several bodies mix Chinese with Latin names and paths. Some of the breaks between pieces
    // fall right before such a name, and the space in front of it then belongs to the end of the
    // earlier piece, as with the registry key and the macOS folder in section 4. Moving a break
    // means moving that space along. The backend address is joined in between full-width brackets.
    doc.sections = {
        {QStringLiteral("一、基本原则"),
         QStringLiteral(
             "· **数据最小化**：仅处理功能、安全与体验所必需的信息。\n"
             "· **本地优先**：偏好设置、本地歌单、播放队列与缓存保存在您的设备上，由您掌控。\n"
             "· **透明可控**：没有广告、追踪或用户画像，您可以随时清除数据。")},
        {QStringLiteral("二、我们收集与处理的信息"),
         QStringLiteral(
             "**2.1 您主动提供的信息**\n"
             "· 账号资料：昵称、电子邮箱、密码与头像。服务器以哈希形式存储密码，本软件从不以明文记录密码。\n"
             "· 登录凭据：登录或扫码登录时获得的会话令牌。\n"
             "· 您提交导入的外部歌单链接或 ID（网易云音乐、QQ 音乐、酷狗、汽水音乐）。\n"
             "· 用户内容。\n\n"
             "**2.2 服务产生的数据**\n"
             "· 收藏、歌单、播放与下载记录以及评论，在您的账号下同步。\n"
             "· 会员订单：订单号、方案、金额、状态与时间。支付由支付渠道处理。\n\n"
             "**2.3 本地运行与缓存数据**\n"
             "· 偏好设置：界面语言、主题、快捷键、窗口背景、桌面歌词开关与登录令牌。\n"
             "· 本地数据库：本地歌单、播放队列、最近播放与下载记录。\n"
             "· 缓存：在线播放的临时音频缓存，以及歌词与封面缓存。\n"
             "· 已下载的歌曲及其歌词。\n\n"
             "**2.4 本地音乐**\n"
             "· 仅为展示与播放而读取设备上本地文件的标题、歌手、专辑与封面。\n"
             "· 本地文件及其元数据从不上传。\n\n"
             "**2.5 设备与局域网信息**\n"
             "· 开启局域网设备同步后，设备名称、平台、IP 地址与播放队列快照仅在局域网内广播，绝不经由互联网传输。\n"
             "· 您可以随时关闭局域网设备同步。\n\n"
             "**2.6 麦克风同步**\n"
             "· 正在播放的音频在本地混入虚拟麦克风设备：Linux 上通过 PulseAudio 或 PipeWire，Windows 上通过虚拟声卡驱动，"
             "安装驱动可能需要管理员权限。\n"
             "· 不录音，不采集环境声音，也不上传任何音频。\n\n"
             "**2.7 运行日志**\n"
             "· 本软件将诊断日志写入本地文件夹以便排查问题，令牌等敏感信息不会写入日志。\n"
             "· 日志不会自动上传。反馈问题时是否提供日志由您决定。")},
        {QStringLiteral("三、信息的使用目的"),
         QStringLiteral(
             "我们仅将信息用于：\n"
             "· 提供核心功能：搜索、解码、播放、歌词与封面；\n"
             "· 在您的账号下同步收藏、歌单、评论与会员；\n"
             "· 重启后恢复您的配置与播放状态；\n"
             "· 保障本软件安全、稳定运行；\n"
             "· 回复您的反馈。\n\n"
             "**您的数据绝不用于广告、用户画像或营销，也绝不出售或出租。**")},
        {QStringLiteral("四、信息的存储与保存期限"),
         QStringLiteral(
             "服务器端：账号与业务数据（收藏、歌单、评论、会员订单）保存在服务后端（" VZ_BACKEND "）中，"
             "直至您删除、注销账号或服务终止。\n\n"
             "在您的设备上，数据保留至您自行删除：\n"
             "· 偏好设置：Linux 上为用户配置目录中 VezoRivev 文件夹内的 VezoRivev.conf 文件；Windows 上为当前用户的注册表项 "
             "Software\\VezoRivev；macOS 上为用户的 Preferences 文件夹。\n"
             "· 数据库 “playlists.db”：Linux 上为用户本地数据目录中的 VezoRivev/VezoRivev；Windows 上为本地应用数据目录中的 "
             "VezoRivev\\VezoRivev；macOS 上为 Application Support 中的 VezoRivev/VezoRivev。\n"
             "· 音频与封面缓存：临时目录中的 “vadezavaz-avido”（Linux 上通常位于内存文件系统）。\n"
             "· 下载：下载文件夹中的 “VezoRivev” 文件夹。\n\n"
             "卸载本软件后，上述文件夹可能仍会保留。")},
        {QStringLiteral("五、信息的共享与第三方"),
         QStringLiteral(
             "信息仅会提供给以下接收方：\n"
             "· 后端：用于搜索、播放、导入、会员与账号；\n"
             "· 音乐平台：导入时由后端转发链接、ID 或标识以完成匹配；\n"
             "· 支付渠道（支付宝、微信支付）：用于支付；\n"
             "· 更新服务：其版本查询不包含任何个人标识。\n\n"
             "除法律规定、有权机关依法要求或经您明确同意外，我们不会向上述以外的任何一方共享信息。")},
        {QStringLiteral("六、您的权利与数据管理"),
         QStringLiteral(
             "在本软件中，您可以查看与修改偏好设置和个人资料，修改或找回密码，清除缓存、最近播放、下载记录与已下载文件，"
             "并可退出登录以清除本地会话令牌。您也可以直接删除本地数据文件夹。\n\n"
             "如需注销账号或删除服务器数据，请通过下方联系渠道提出申请，我们将在核实身份后处理。")},
        {QStringLiteral("七、未成年人隐私保护"),
         QStringLiteral("我们不收集未成年人的任何信息。未成年人应在监护人陪同下阅读本政策并使用本软件。")},
        {QStringLiteral("八、隐私政策的更新"),
         QStringLiteral(
             "本政策的修订随本软件或在官方仓库中发布，自顶部所示日期起生效。继续使用即表示您接受修订后的政策。")},
        {QStringLiteral("九、联系我们"),
         QStringLiteral(
             "如对本政策或信息安全有任何疑问，请通过项目源码仓库及其问题追踪页面联系我们：\n" VZ_ISSUES)},
    };
    // Holds the date in its Chinese form, separately from fillCommon(), and has to change together
    // with it and with the English footer.
    doc.footer = QStringLiteral("本政策最近更新：2026 年 9 月 29 日。");
    return doc;
}

#undef VZ_SITE
#undef VZ_REPO
#undef VZ_ISSUES
#undef VZ_DOCS
#undef VZ_BACKEND

} // namespace

// Returns a fresh document by value, so the caller may keep or alter it without affecting later
// calls. Only the builder for the current language runs; the other text is not built.
LegalDocument Legal::userAgreement()
{
    return english() ? englishAgreement() : chineseAgreement();
}

// Works like userAgreement() and reads the language anew. If the language changes between the two
// calls, the agreement and the policy come back in different languages, so a view showing both
// should fetch both again after a switch.
LegalDocument Legal::privacyPolicy()
{
    return english() ? englishPrivacy() : chinesePrivacy();
}

bool Legal::hasAcceptedConsent()
{
    // A missing key reads as an empty string. The comparison is for equality and not for order, so
    // a stored version that is older or newer than the constant counts as not accepted alike.
    // Changing kConsentVersion is thus enough to have every user asked again. The default
    // constructor takes its location from the organisation and application names, which must be
    // set before this call.
    return QSettings().value(kConsentKey).toString() == kConsentVersion;
}

// Overwrites whatever version was stored before, so no record of earlier consents remains, and a
// second call writes the same value again. The value goes in through AppSettings while the check
// above reads through a plain QSettings; the two agree only as long as both address the same
// storage.
void Legal::acceptConsent()
{
    AppSettings settings;
    settings.setValue(kConsentKey, kConsentVersion);
    // Synchronised at once, before returning, so that the user's answer does not depend on a later
    // flush or an orderly exit.
    settings.sync();
}
