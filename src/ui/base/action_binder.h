#pragma once
// The binding convention: the main window owns every device action, none of
// which has a handler of its own. The link in use binds a handler to each
// action it serves; unbinding clears them all. An action without a handler
// is disabled, so nothing can be sent while no device is bound.
#include <QAction>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

namespace tarn::ui {

class ActionBinder : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void()>;
  explicit ActionBinder(QObject* parent = nullptr) : QObject(parent) {}

  // Puts an action under the convention (disabled until bound).
  void manage(QAction* action);
  bool manages(const QAction* action) const;

  void bind(QAction* action, Handler handler);
  // Binds by objectName; false when no managed action has that name.
  bool bind(const QString& name, Handler handler);
  void unbind(QAction* action);
  void unbindAll();

  bool hasHandler(const QAction* action) const;
  // Runs the bound handler, as choosing the action would. False when unbound.
  bool run(QAction* action);
  bool run(const QString& name);

  QAction* action(const QString& name) const;
  QList<QAction*> actions() const { return actions_; }

 signals:
  void bindingChanged();

 private:
  void refresh(QAction* a);
  QList<QAction*> actions_;
  QHash<const QAction*, Handler> handlers_;
};

}  // namespace tarn::ui
