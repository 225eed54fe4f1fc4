// The user service agreement.
#include "LegalCopyBuild.h"

using namespace LegalCopy;
using namespace LegalCopy::Build;

// Builds the user service agreement as an ordered list of sections and returns a new list on each
// call, with no state kept between calls. Company and product names come from LegalCopy and are
// joined into the sentences that need them: the company is the contracting party, the owner of the
// software rights and the one whose seat decides the court, while the product name is defined as
// "我们" in the first paragraph. Later clauses rely on that definition, so the opening section has
// to stay first. LegalSheet reads such a list in order and shows a title only where one is given.
QList<Section> LegalCopy::Build::buildTerms()
{
    // The privacy policy's title in book-title marks, put together once because two clauses cite
    // it: the last paragraph of the opening section, which makes the policy part of this
    // agreement, and section six on logs and privacy. Both therefore name the document in the same
    // way. The opening paragraph of buildPrivacy() spells out the same title by itself, so a new
    // wording has to be made there as well.
    const QString policyTitle = QStringLiteral("《") + productName + QStringLiteral("隐私保护政策》");
    // Eight sections: an untitled opening and seven whose numbers are typed into their titles, so
    // inserting one means renumbering those after it. Several clauses have a counterpart in
    // buildPrivacy() and must keep agreeing with it: device data is wiped when a lease ends,
    // content inside the user's device is not collected, and readers under eighteen need a
    // guardian. The privacy policy also takes its governing law and dispute rules from section
    // seven here. A paragraph that cites a name is split around it and joined with +, so the
    // punctuation next to each join belongs to the neighbouring literals.
    return {
        section(
            QString(),
            {
                para(QStringLiteral("欢迎使用云手机服务。本协议是您与") + companyName +
                     QStringLiteral("（以下简称“") + productName +
                     QStringLiteral("”或“我们”）之间就云手机服务的开通与使用所订立的协议，"
                                    "云手机服务由我们负责提供与运营。")),
                para(QStringLiteral("本协议对您和我们均具有约束力，适用于我们通过桌面客户端、网页端、移动端及"
                                    "其他任何形式向您提供的全部云手机服务。")),
                strong(
                    QStringLiteral("请您在注册、登录或使用本服务前仔细阅读并充分理解本协议的全部内容，特别是"
                                   "免除或限制责任的条款。未满十八周岁的未成年人应在监护人陪同下阅读，并在"
                                   "取得监护人同意后使用本服务。您点击同意、完成注册、支付费用或实际使用本"
                                   "服务的，即视为您已阅读并接受本协议。")),
                strong(
                    QStringLiteral("我们可能根据业务调整或法律法规的变化修订本协议，修订内容将通过客户端公告"
                                   "或站内通知等方式告知您；修订生效后您继续使用本服务的，视为接受修订后的"
                                   "协议。") +
                    policyTitle +
                    QStringLiteral("以及我们已经发布或将来发布的各项规则、说明，均为本协议不可分割的组成"
                                   "部分。")),
            }),
        section(
            QStringLiteral("一、服务是什么"),
            {
                strong(
                    QStringLiteral("本服务是指我们将部署在自有或合作机房中的手机设备，在您购买的租用期限内通"
                                   "过网络提供给您远程使用。您取得的是租用期内的使用权，而非设备的所有权，"
                                   "本服务不构成任何形式的设备买卖。")),
                strong(
                    QStringLiteral("租用期满且未续费的，设备将被收回，设备中的应用、账号及全部数据将被清除且"
                                   "无法恢复，请您在到期前自行备份。您在设备中安装或使用的第三方应用由其各"
                                   "自的提供方负责，我们不对第三方应用的内容、安全及其服务承担责任。")),
                para(QStringLiteral("您应仅通过本平台提供的渠道在设备中安装应用，不得安装或运行作弊、破解、外"
                                    "挂等工具，不得利用设备对任何系统或网络发起攻击。")),
                para(QStringLiteral("可租用的机型、租用时长及库存以购买页面的实时展示为准。为保障服务质量，我"
                                    "们可能对机房、网络线路及系统软件进行调整或升级。")),
            }),
        section(
            QStringLiteral("二、账号"),
            {
                para(QStringLiteral("您应使用真实、准确、有效的信息注册账号，并在信息发生变化时及时更新。")),
                strong(QStringLiteral("账号仅限您本人使用，不得以任何方式转让、出借、出租或出售。")),
                para(QStringLiteral("您应妥善保管账号密码及短信验证码。通过您的账号进行的一切操作均视为您本人"
                                    "的行为，由此产生的后果由您承担。")),
            }),
        section(
            QStringLiteral("三、使用规范"),
            {
                para(QStringLiteral("您不得利用本服务制作、复制、发布或传播违反法律法规、危害国家安全、扰乱社"
                                    "会秩序、侵犯他人合法权益，或含有色情、赌博、暴力、诈骗等内容的信息。")),
                strong(
                    QStringLiteral("未经我们书面同意，您不得将设备转租或转售，不得借助授权、转移等功能以营利"
                                   "为目的向他人提供设备，不得破坏本服务或对其发起攻击。")),
                strong(
                    QStringLiteral("您不得破坏或篡改设备的操作系统、设备标识等软硬件信息。一经发现，我们有权"
                                   "冻结相关设备，剩余租用时长不予退还，并要求您赔偿由此造成的损失。")),
                strong(
                    QStringLiteral("设备授权与转移功能仅用于协助他人操作或在您本人的账号之间调配设备；频繁将"
                                   "设备授权给不同账号的，视为转租行为。")),
                para(QStringLiteral("您在设备中使用的第三方应用由其提供方独立运营并承担责任，您与第三方之间的"
                                    "纠纷由双方自行解决。")),
                para(QStringLiteral("您上传至个人货架的安装包仅供安装到您本人租用的设备。为保障平台安全，合作"
                                    "方可以对货架中的安装包进行检查、安装或移除；设备回收时，已安装的内容将"
                                    "一并清除。")),
                strong(
                    QStringLiteral("您严重违反本协议的，我们有权视情节采取警告、限制功能、暂停或终止服务、冻"
                                   "结账号等措施，并依法追究相应责任。")),
            }),
        section(
            QStringLiteral("四、费用、故障与数据"),
            {
                para(QStringLiteral("服务的订购、续费及退款规则以购买页面及订单规则的说明为准。")),
                strong(
                    QStringLiteral("受网络环境、机房维护等因素影响，设备可能出现画面卡顿、短暂中断等情况，此"
                                   "类情况不构成我们违约；我们将尽快恢复服务，必要时为您更换设备或给予相应"
                                   "补偿。")),
                strong(
                    QStringLiteral("设备发生硬件故障或进行维护时，设备中的数据可能被清除，请您自行做好重要数"
                                   "据的备份。")),
                strong(QStringLiteral("设备维护期间，实时画面及缩略图可能暂停显示，维护完成后自动恢复。")),
            }),
        section(
            QStringLiteral("五、知识产权与软件"),
            {
                para(companyName +
                     QStringLiteral("拥有本服务客户端软件及其商标、标识、界面设计的全部知识产权。您应仅使用"
                                    "官方渠道提供的安装程序，不得对软件进行反向工程、反编译或破解，亦不得复"
                                    "制、修改或再次分发。")),
                para(QStringLiteral("您使用本服务所产生的网络流量费用由您自行承担。")),
            }),
        section(QStringLiteral("六、日志与隐私"),
                {
                    strong(QStringLiteral(
                               "为提供服务、保障安全及处理客服请求，我们会记录必要的操作日志，但不会收集"
                               "您在设备中第三方应用内的内容。我们如何处理您的个人信息，请参阅") +
                           policyTitle + QStringLiteral("。")),
                }),
        section(
            QStringLiteral("七、法律适用"),
            {
                para(
                    QStringLiteral("本协议的订立、履行、解释及争议解决，均适用中华人民共和国大陆地区法律。")),
                strong(
                    QStringLiteral("因本协议产生的争议，双方应首先友好协商解决；协商不成的，任何一方均可向") +
                    companyName + QStringLiteral("住所地有管辖权的人民法院提起诉讼。")),
                para(QStringLiteral("本协议任一条款被认定为无效或不可执行的，不影响其余条款的效力。在法律允许"
                                    "的范围内，我们对本协议享有解释权。")),
            }),
    };
}
