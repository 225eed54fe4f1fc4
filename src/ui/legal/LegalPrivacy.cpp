// The privacy protection policy.
#include "LegalCopyBuild.h"

using namespace LegalCopy;
using namespace LegalCopy::Build;

// Builds the whole privacy policy as an ordered list of sections, each a title with its
// paragraphs, and returns a new list on each call without keeping state. The company name, the
// product name and the effective date line are taken from LegalCopy and joined into the prose, so
// those parts follow a change made there. LegalSheet walks such a list from front to back, gives a
// section with an empty title no heading, and draws a paragraph whose strong flag is set in a
// heavier weight. The order here is therefore the reading order, and the text is plain because
// ParaText lays it out without markup.
QList<Section> LegalCopy::Build::buildPrivacy()
{
    // Twelve sections: an untitled opening, two unnumbered ones, then nine numbered by hand in
    // their titles. The third section repeats those nine titles as a contents line, so adding,
    // renaming or moving one means editing both places. Adjacent literals are joined with nothing
    // between them, so a break in the middle of a word leaves no gap on screen. The age limits
    // work together: a 13-year-old is not served, while a 16-year-old needs a guardian's consent.
    // The last paragraph takes governing law and disputes from the user agreement, so a change
    // there reaches this policy too.
    return {
        section(
            QString(),
            {
                para(effectiveDateLine),
                para(productName + QStringLiteral("云手机服务由") + companyName +
                     QStringLiteral("负责运营。本《") + productName +
                     QStringLiteral("隐私保护政策》说明我们在您使用云手机服务时如何收集、使用、存储、共享和保"
                                    "护您的个人信息，以及您对个人信息享有的权利。")),
                strong(
                    QStringLiteral("请您在使用本服务前仔细阅读并理解本政策。未满十八周岁的未成年人应在监护人"
                                   "陪同下阅读。您开始或继续使用本服务，即表示您同意本政策的内容。")),
            }),
        section(
            QStringLiteral("公司信息"),
            {
                para(QStringLiteral("本政策所称的个人信息处理者为") + companyName +
                     QStringLiteral("。如本服务的运营主体发生变更，我们将通过客户端公告或站内通知等方式告知"
                                    "您。")),
            }),
        section(QStringLiteral("本政策将帮助您了解"),
                {
                    para(QStringLiteral(
                        "一、适用范围与定义；二、我们如何收集与使用；三、Cookie 及同类技术；四、共"
                        "享、转让与披露；五、您的权利；六、存储与保护；七、未成年人；八、更新；九、"
                        "联系我们与其他。")),
                }),
        section(
            QStringLiteral("一、适用范围与定义"),
            {
                para(QStringLiteral("本政策适用于通过Zelqora桌面客户端、网页端及其他形式提供的云手机服务。")),
                para(
                    QStringLiteral("本政策不适用于您在云手机设备中自行安装的第三方应用，这些应用处理个人信息"
                                   "的方式适用其各自的隐私政策；本服务的客户端未接入任何广告类第三方组件。")),
                strong(
                    QStringLiteral("个人信息是指以电子或其他方式记录的、与已识别或可识别的自然人有关的各种信"
                                   "息；敏感个人信息是指一旦泄露或被非法使用，容易导致自然人的人格尊严受到"
                                   "侵害或人身、财产安全受到危害的个人信息，如金融账户、行踪轨迹等。云手机"
                                   "服务是指将部署在机房中的手机设备通过网络提供给您远程操作的服务。")),
            }),
        section(
            QStringLiteral("二、我们如何收集与使用"),
            {
                para(QStringLiteral("我们遵循合法、正当、必要和诚信的原则，仅收集实现服务功能所必需的个人信息"
                                    "，不会以欺诈、误导等方式收集。")),
                strong(
                    QStringLiteral("为实现注册登录、设备租用与远程操作等核心功能，我们需要收集您的手机号码、"
                                   "账号与密码、设备租用记录、操作指令及必要的网络连接信息。拒绝提供上述信"
                                   "息将导致您无法使用核心功能。")),
                para(QStringLiteral("在您使用客服咨询、在线支付等可选功能时，我们会处理您主动提供的咨询内容与"
                                    "图片；支付通过第三方支付机构完成，我们仅接收订单状态，不收集您的银行卡信"
                                    "息；仅在法律法规要求时，我们才会请您进行实名认证。")),
                strong(
                    QStringLiteral("我们不会读取您在云手机设备中存储的数据；设备租用期满回收时，设备中的数据"
                                   "将被全部清除。")),
                strong(
                    QStringLiteral("为防范设备被篡改及其他安全风险，我们会对设备的运行状态进行安全审计；有权"
                                   "机关依法提出要求时，我们将依法予以配合。")),
                strong(
                    QStringLiteral("当您使用设备授权、转移或远程协助功能时，对方可能看到设备中已登录的应用账"
                                   "号等信息，请您谨慎操作。")),
            }),
        section(QStringLiteral("三、Cookie 及同类技术"),
                {
                    strong(QStringLiteral(
                        "在网页端，我们使用 Cookie 等浏览器存储技术保持您的登录状态；在桌面客户端"
                        "，我们在本地保存账号偏好与会话等配置信息。我们不使用上述技术进行广告追"
                        "踪。")),
                }),
        section(
            QStringLiteral("四、共享、转让与披露"),
            {
                para(QStringLiteral("我们不会出售您的个人信息。仅在取得您的明确同意、为完成您发起的支付或履行"
                                    "法定义务等情形下，我们才会与第三方共享必要的信息。")),
                strong(
                    QStringLiteral("如因合并、收购或资产转让等原因需要转移个人信息，我们将要求新的持有方继续"
                                   "受本政策约束，否则将要求其重新征得您的同意。")),
                para(QStringLiteral("仅在取得您的单独同意，或根据法律法规、司法及行政机关的要求时，我们才会公"
                                    "开披露您的个人信息。")),
            }),
        section(
            QStringLiteral("五、您的权利"),
            {
                para(QStringLiteral("您可以在客户端中查看并更正您的昵称、头像等资料。")),
                para(QStringLiteral("您可以通过在线客服申请删除个人信息、撤回同意、注销账号或获取个人信息副本"
                                    "。")),
                para(QStringLiteral("您可以在登录页取消勾选“记住密码”，客户端将删除本机保存的密码。")),
                strong(
                    QStringLiteral("为保障账号安全，我们在处理您的请求前可能需要验证您的身份，并将在法律规定"
                                   "的期限内答复。")),
            }),
        section(
            QStringLiteral("六、存储与保护"),
            {
                para(QStringLiteral("我们仅在实现本政策所述目的所必需的期限内保留您的个人信息，超出期限后将予"
                                    "以删除或匿名化处理。")),
                strong(
                    QStringLiteral("我们在中华人民共和国境内收集和产生的个人信息，均存储于中华人民共和国境内"
                                   "。")),
                para(QStringLiteral("我们采用传输加密、访问控制、权限分级等安全措施保护您的个人信息。")),
                para(QStringLiteral("如发生个人信息安全事件，我们将立即启动应急预案并采取补救措施，按照法律法"
                                    "规的要求告知您并向主管部门报告。")),
            }),
        section(QStringLiteral("七、未成年人"),
                {
                    strong(QStringLiteral(
                        "我们不向未满十四周岁的儿童提供服务。已满十四周岁未满十八周岁的未成年人，"
                        "应在监护人的同意和指导下使用本服务。")),
                }),
        section(QStringLiteral("八、更新"),
                {
                    strong(QStringLiteral(
                        "我们可能适时修订本政策。修订后的政策将通过客户端公告或站内通知等方式发布"
                        "，并自发布之日起生效；对于重大变更，我们将以更为显著的方式提示您。")),
                }),
        section(
            QStringLiteral("九、联系我们与其他"),
            {
                para(QStringLiteral("如您对本政策或个人信息的处理有任何疑问、意见或投诉，可以通过客户端内的在"
                                    "线客服联系个人信息处理者") +
                     companyName + QStringLiteral("，我们将在十五个工作日内答复。")),
                para(QStringLiteral("本政策各章节的标题仅为方便阅读而设，不影响条款的解释。本政策的法律适用及"
                                    "争议解决方式与用户服务协议一致。")),
            }),
    };
}
