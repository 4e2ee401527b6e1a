/*
 * ActionBinder keeps a list of managed QActions and a hash from action to handler. Each action is
 * enabled exactly when it has a handler, and this is refreshed on manage, bind and unbindAll.
 * Triggering a managed action runs its handler, and a destroyed action is removed from both
 * containers.
 */
#include "ui/base/action_binder.h"

namespace tarn::ui {

void ActionBinder::manage(QAction* a) {
  // A null or already managed action is ignored, so each action is connected only once.
  if (!a || actions_.contains(a)) return;
  actions_.append(a);
  connect(a, &QAction::triggered, this, [this, a] { run(a); });
  connect(a, &QObject::destroyed, this, [this, a] {
    actions_.removeAll(a);
    handlers_.remove(a);
  });
  refresh(a);
}

bool ActionBinder::manages(const QAction* a) const {
  for (const QAction* x : actions_)
    if (x == a) return true;
  return false;
}

void ActionBinder::bind(QAction* a, Handler h) {
  // Actions that are not managed cannot be bound.
  if (!manages(a)) return;
  // An empty handler works as an unbind.
  if (h)
    handlers_.insert(a, std::move(h));
  else
    handlers_.remove(a);
  refresh(a);
  emit bindingChanged();
}

bool ActionBinder::bind(const QString& name, Handler h) {
  QAction* a = action(name);
  if (!a) return false;
  bind(a, std::move(h));
  return true;
}

void ActionBinder::unbind(QAction* a) { bind(a, Handler{}); }

void ActionBinder::unbindAll() {
  handlers_.clear();
  for (QAction* a : std::as_const(actions_)) refresh(a);
  emit bindingChanged();
}

bool ActionBinder::hasHandler(const QAction* a) const { return handlers_.contains(a); }

bool ActionBinder::run(QAction* a) {
  auto it = handlers_.constFind(a);
  if (it == handlers_.constEnd()) return false;
  Handler h = it.value();  // a handler may rebind actions while it runs
  h();
  return true;
}

bool ActionBinder::run(const QString& name) {
  QAction* a = action(name);
  return a && run(a);
}

QAction* ActionBinder::action(const QString& name) const {
  for (QAction* a : actions_)
    if (a->objectName() == name) return a;
  return nullptr;
}

void ActionBinder::refresh(QAction* a) { a->setEnabled(handlers_.contains(a)); }

}  // namespace tarn::ui
